#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proxy/payload/body_format.hpp"
#include "proxy/payload/decode_budget.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using testing::hex;

TEST(ClassifyBodyFormat, FirstMatchingCaseWins) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    std::optional<std::string> rule_proto;
    BodyFormat expected;
  };
  const Case cases[] = {
      {"rule kind beats a JSON content type", "{}", "application/json", "anything", BodyFormat::protobuf},
      {"empty rule kind still counts", "a=1&b=2", "", "", BodyFormat::protobuf},
      {"json content type", "not json", "application/json; charset=utf-8", std::nullopt, BodyFormat::json},
      {"content type tests are case-sensitive", "plain", "application/JSON", std::nullopt, BodyFormat::text},
      {"proto content type", "{}", "application/x-protobuf", std::nullopt, BodyFormat::protobuf},
      {"object after white space", " \n\t{\"a\":1}", "text/plain", std::nullopt, BodyFormat::json},
      {"array after a no-break space", "\xC2\xA0[1]", "", std::nullopt, BodyFormat::json},
      {"form pairs", "a=1&b=2", "", std::nullopt, BodyFormat::form_urlencoded},
      {"one pair is text", "a=1", "", std::nullopt, BodyFormat::text},
      {"ampersand without equals is text", "a&b", "", std::nullopt, BodyFormat::text},
      {"white space only is text", " \r\n", "", std::nullopt, BodyFormat::text},
      {"control character is not text", "ab\x01", "", std::nullopt, BodyFormat::protobuf},
      {"accented capital first", "\xC3\x89t\xC3\xA9", "", std::nullopt, BodyFormat::binary},
      {"lower-case a then accent", "a\xC3\xA9", "", std::nullopt, BodyFormat::protobuf},
      {"batch bytes", hex("0a 02 08 01"), "", std::nullopt, BodyFormat::protobuf},
      {"key of wire type 5", hex("0d 00 00 00 00"), "", std::nullopt, BodyFormat::binary},
      {"first byte below 0x08", hex("02 ff"), "", std::nullopt, BodyFormat::binary},
      {"0xFF first", std::string(100, '\xFF'), "", std::nullopt, BodyFormat::binary},
      {"invalid UTF-8 starting like a key", hex("12 ff"), "", std::nullopt, BodyFormat::protobuf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_name(classify_body_format(c.body, c.content_type, c.rule_proto)),
              format_name(c.expected));
  }
}

TEST(LooksLikeMeasurementBatch, ChecksTheOpeningBytes) {
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> rule_proto;
    bool expected;
  };
  const Case cases[] = {
      {"smallest batch", hex("0a 02 08 01"), std::nullopt, true},
      {"two-byte length, value not checked", hex("0a 80 01 08 01"), std::nullopt, true},
      {"empty rule kind inspects", hex("0a 02 08 01"), "", true},
      {"batch kind does not inspect", "xyz", std::string(kMeasurementBatchKind), true},
      {"other kind never", hex("0a 02 08 01"), "other_request", false},
      {"shorter than 4 bytes", hex("0a 08 01"), std::nullopt, false},
      {"other first byte", hex("12 02 08 01"), std::nullopt, false},
      {"protocol version 2", hex("0a 02 08 02"), std::nullopt, false},
      {"varint reaches the end", hex("0a 80 80 80"), std::nullopt, false},
      {"other byte after the version key", hex("0a 02 08 80"), std::nullopt, false},
      {"ten-byte length", hex("0a ff ff ff ff ff ff ff ff ff 01 08 01"), std::nullopt, true},
      {"eleven-byte length", hex("0a ff ff ff ff ff ff ff ff ff ff 08 01"), std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(looks_like_measurement_batch(c.body, c.rule_proto), c.expected);
  }
}

TEST(FormPairs, SplitsWithoutDecoding) {
  struct Case {
    const char* body;
    const char* expected;
  };
  const Case cases[] = {
      {"a=1&b=2&a=3", R"({"a":"3","b":"2"})"},
      {"x=%20+y&z", R"({"x":"%20+y","z":""})"},
      {"k=v=w&&", R"({"k":"v=w","":""})"},
      {"&=x", R"({"":"x"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(dump_json(form_pairs_to_json(c.body, kMaxBodyValues).value()), c.expected);
  }
}

// Only distinct names cost: a repeated one only changes its value.
TEST(FormPairs, StopsAtTheNameBudget) {
  EXPECT_EQ(dump_json(form_pairs_to_json("a=1&b=2&a=3&b=4&a=5", 2).value()), R"({"a":"5","b":"4"})");
  auto over = form_pairs_to_json("a=1&b=2&c=3", 2);
  ASSERT_FALSE(over.ok());
  EXPECT_TRUE(over.over_budget());
  EXPECT_EQ(over.error(), "the form body holds more than 2 names");
}

}  // namespace
}  // namespace tessavo::payload
