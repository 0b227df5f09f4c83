#include "common/json.hpp"

#include <gtest/gtest.h>

namespace tessavo {
namespace {

TEST(ParseJson, RejectsNestingBeyondTheLimitWithoutCrashing) {
  std::string deep(100000, '[');
  auto parsed = parse_json(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_NE(parsed.error().find("deeper than 128"), std::string::npos);

  std::string at_limit = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json(at_limit).ok());
  std::string over = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(parse_json(over).ok());
}

TEST(ParseJson, KeepsMemberOrderAndReportsSyntaxErrors) {
  auto parsed = parse_json(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(dump_json(parsed.value()), R"({"z":1,"a":2,"m":3})");
  auto broken = parse_json("{\"a\":");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("parse error"), std::string::npos);
}

TEST(DumpJson, ReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = std::string(
      "a\xFF"
      "b");
  EXPECT_EQ(dump_json(value),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(DescribeUnexpected, ReadsLikeATypedDecoder) {
  struct Case {
    Json value;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, "invalid type: null, expected u16"},
      {true, "invalid type: boolean `true`, expected u16"},
      {-1, "invalid type: integer `-1`, expected u16"},
      {80.5, "invalid type: floating point `80.5`, expected u16"},
      {80.0, "invalid type: floating point `80.0`, expected u16"},
      {"80", "invalid type: string \"80\", expected u16"},
      {Json::array(), "invalid type: sequence, expected u16"},
      {Json::object(), "invalid type: map, expected u16"},
  };
  for (const auto& c : cases) EXPECT_EQ(invalid_type(c.value, "u16"), c.expected) << dump_json(c.value);
}

}  // namespace
}  // namespace tessavo
