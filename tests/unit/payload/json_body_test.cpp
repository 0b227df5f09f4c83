#include <gtest/gtest.h>

#include <string>

#include "proxy/payload/decode_budget.hpp"
#include "proxy/payload/json_body.hpp"

namespace tessavo::payload {
namespace {

std::string many_names(int count, const std::string& tail) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return text + tail + "}";
}

// The library's own ordered parse is the reference for member order and values.
TEST(ParseJsonBody, MatchesOrderedJson) {
  const std::string texts[] = {
      R"( {"a":1,"b":[true,null],"a":2} )",
      R"({"n":-5,"u":18446744073709551615,"f":1.5e300,"s":"\u00e9\n","o":{"x":{}},"e":[]})",
      R"("just a string")",
      "42",
      many_names(40, R"("k3":"again","k39":[1],"new":{"k1":1,"k1":2})"),
      R"([{"a":1,"a":{"b":2}},[[]]])",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 60));
    auto parsed = parse_json_body(text, 128, kMaxBodyValues);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto reference = parse_json(text, 128);
    ASSERT_TRUE(reference.ok());
    EXPECT_EQ(dump_json(parsed.value()), dump_json(reference.value()));
  }
}

TEST(ParseJsonBody, RepeatedNameKeepsFirstPosition) {
  auto parsed = parse_json_body(many_names(20, R"("k2":"last")"), 128, kMaxBodyValues);
  ASSERT_TRUE(parsed.ok());
  auto it = parsed.value().begin();
  std::advance(it, 2);
  EXPECT_EQ(it.key(), "k2");
  EXPECT_EQ(*it, "last");
  EXPECT_EQ(parsed.value().size(), 20u);
}

TEST(ParseJsonBody, RejectsBrokenAndTooDeepText) {
  const std::string cases[] = {"", "{", "[1,]", "{} x", "{\"a\" 1}", "\"\\ud800\""};
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_json_body(text, 128, kMaxBodyValues).ok());
  }
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json_body(nested(128), 128, kMaxBodyValues).ok());
  auto too_deep = parse_json_body(nested(129), 128, kMaxBodyValues);
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().find("deeper than 128"), std::string::npos);
  // Far deeper input stops at the limit instead of recursing.
  EXPECT_FALSE(parse_json_body(nested(200000), 128, kMaxBodyValues).ok());
  // Depth is a budget; broken text is not.
  EXPECT_TRUE(too_deep.over_budget());
  EXPECT_FALSE(parse_json_body("[1,]", 128, kMaxBodyValues).over_budget());
}

// Every value counts, containers and scalars alike, and a repeated name counts again.
TEST(ParseJsonBody, StopsAtTheValueBudget) {
  struct Case {
    const char* text;
    bool fits_four;
  };
  const Case cases[] = {
      {"[[],[],[]]", true},
      {"[[],[],[],[]]", false},
      {"[1,2,3]", true},
      {"[1,2,3,4]", false},
      {R"({"a":1,"b":"x","c":null})", true},
      {R"({"a":1,"a":2,"a":3,"a":4})", false},
      {R"("a long string counts as one value")", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json_body(c.text, 128, 4);
    EXPECT_EQ(parsed.ok(), c.fits_four);
    if (!c.fits_four) {
      EXPECT_TRUE(parsed.over_budget());
      EXPECT_EQ(parsed.error(), "the JSON body holds more than 4 values");
    }
  }
}

}  // namespace
}  // namespace tessavo::payload
