#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(Utf8Lossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", kReplacement},
      {"a\xC3", "a" + kReplacement},  // truncated two-byte sequence
      {"\xE2\x82", kReplacement},     // truncated three-byte prefix is one U+FFFD
      {"\xED\xA0\x80", kReplacement + kReplacement + kReplacement},  // surrogate half
      {"\xC0\xAF", kReplacement + kReplacement},                     // over-long encoding
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", kReplacement + kReplacement + kReplacement + kReplacement},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.input)));
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TrimUnicodeWhitespace, TrimsBothEndsOnly) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\r\nabc d\n"), "abc d");
  EXPECT_EQ(trim_unicode_whitespace("\xC2\xA0Valid\xE3\x80\x80"),
            "Valid");  // no-break and ideographic spaces
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  // A lone byte 0xA0 is not a no-break space: it stays.
  EXPECT_EQ(trim_unicode_whitespace("x\xA0"), "x\xA0");
}

}  // namespace
}  // namespace tessavo
