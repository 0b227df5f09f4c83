#include "proxy/payload/kept_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using testing::json_text_size;

// Where a character of valid UTF-8 text begins.
bool starts_character(const std::string& text, std::size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// Checked against what the JSON library writes: the part kept is the longest that fits, cut between
// characters, and `written` is its size there.
TEST(FitJsonText, KeepsTheLongestPartThatFitsAsWritten) {
  using namespace std::string_literals;
  const std::string texts[] = {
      "plain ascii",
      "quote \" backslash \\ slash /",
      "controls \b\f\n\r\t \x01\x1f nul \0 del \x7f end"s,
      "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80 \xe2\x80\xa8",
      "",
  };
  for (const std::string& text : texts) {
    const std::size_t whole = json_text_size(text);
    for (std::size_t limit = 0; limit <= whole + 1; ++limit) {
      SCOPED_TRACE(::testing::PrintToString(text) + " within " + std::to_string(limit));
      const KeptText kept = fit_json_text(text, limit);
      ASSERT_LE(kept.bytes, text.size());
      EXPECT_TRUE(starts_character(text, kept.bytes));
      EXPECT_EQ(kept.written, json_text_size(text.substr(0, kept.bytes)));
      EXPECT_LE(kept.written, limit);
      EXPECT_EQ(kept.whole, kept.bytes == text.size());
      if (!kept.whole) {
        std::size_t next = kept.bytes + 1;
        while (!starts_character(text, next)) ++next;
        EXPECT_GT(json_text_size(text.substr(0, next)), limit);
      }
    }
  }
}

}  // namespace
}  // namespace tessavo::payload
