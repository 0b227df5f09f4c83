#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proxy/payload/request_payload.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using testing::fixture;
using testing::gzip;
using testing::hex;

const std::string kBatchKind = "firebase_analytics_request";

TEST(DecodeRequestPayload, ClassifiesAndParsesBodies) {
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    const char* content_encoding;
    std::optional<std::string> rule_proto;
    const char* format;
    std::optional<std::string> payload;  // compact JSON; nullopt: no payload
    std::optional<std::string> text;     // nullopt: the body itself
  };
  const std::string deep_json = std::string(200, '[') + std::string(200, ']');
  const std::string gzipped_json = gzip(R"({"event":"open"})");
  const Case cases[] = {
      {"repeated form name",
       "a=1&b=2&a=3",
       "",
       "",
       std::nullopt,
       "form-urlencoded",
       R"({"a":"3","b":"2"})",
       {}},
      {"one pair is text", "a=1", "", "", std::nullopt, "text", R"("a=1")", {}},
      {"form kept undecoded",
       "x=%20+y&z",
       "",
       "",
       std::nullopt,
       "form-urlencoded",
       R"({"x":"%20+y","z":""})",
       {}},
      {"JSON after white space",
       "  {\"k\":[1,2]}",
       "text/plain",
       "",
       std::nullopt,
       "json",
       R"({"k":[1,2]})",
       {}},
      {"broken JSON", "{oops", "application/json", "", std::nullopt, "json", std::nullopt, {}},
      {"JSON nested too deep", deep_json, "application/json", "", std::nullopt, "json", std::nullopt, {}},
      {"protobuf type, not a batch",
       "hello world",
       "application/x-protobuf",
       "",
       std::nullopt,
       "protobuf",
       std::nullopt,
       {}},
      {"binary", std::string(100, '\xFF'), "", "", std::nullopt, "binary", std::nullopt,
       "[100 bytes binary]"},
      {"accented capital", "\xC3\x89t\xC3\xA9", "", "", std::nullopt, "binary", "\"\xC3\x89t\xC3\xA9\"", {}},
      {"short protobuf-looking text", "a\xC3\xA9", "", "", std::nullopt, "protobuf", std::nullopt, {}},
      {"other rule kind", hex("0a 02 08 01"), "", "", "other_request", "protobuf", std::nullopt, {}},
      {"batch kind, truncated batch", hex("0a 05 08 01"), "", "", kBatchKind, "protobuf", std::nullopt, {}},
      {"eleven-byte length", hex("0a ff ff ff ff ff ff ff ff ff ff 08 01"), "", "", std::nullopt, "protobuf",
       std::nullopt, "[13 bytes binary]"},
      {"gzip JSON", gzipped_json, "", "gzip", std::nullopt, "json", R"({"event":"open"})",
       R"({"event":"open"})"},
      {"gzip in a list", gzipped_json, "", "deflate, gzip", std::nullopt, "json", R"({"event":"open"})",
       R"({"event":"open"})"},
      {"upper-case GZIP left alone", gzipped_json, "", "GZIP", std::nullopt, "binary", std::nullopt,
       "[" + std::to_string(gzipped_json.size()) + " bytes binary]"},
      {"broken gzip", gzipped_json.substr(0, gzipped_json.size() - 6), "", "gzip", std::nullopt, "binary",
       std::nullopt, "[" + std::to_string(gzipped_json.size() - 6) + " bytes binary]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestPayloadInput input;
    input.body = c.body;
    input.content_type = c.content_type;
    input.content_encoding = c.content_encoding;
    input.rule.proto = c.rule_proto;
    RequestPayload out = decode_request_payload(input);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.mime_type, c.content_type);
    EXPECT_EQ(out.text, c.text.value_or(c.body));
    ASSERT_EQ(out.payload.has_value(), c.payload.has_value());
    if (c.payload) {
      EXPECT_EQ(dump_json(*out.payload), *c.payload);
    }
    EXPECT_EQ(out.detection.proto, c.rule_proto);
    EXPECT_FALSE(out.detection.proto_coverage.has_value());
    EXPECT_FALSE(out.detection.vendor.has_value());
  }
}

TEST(DecodeRequestPayload, RecordsEncodingAndDecodedSize) {
  std::string json = R"({"a":1})";
  struct Case {
    const char* encoding;
    std::string body;
    std::optional<std::string> recorded;
    std::optional<std::uint64_t> decoded_size;
  };
  const Case cases[] = {
      {"", json, std::nullopt, std::nullopt},    {"identity", json, "identity", std::nullopt},
      {"gzip", gzip(json), "gzip", json.size()}, {"GZIP", gzip(json), "GZIP", std::nullopt},
      {"gzip", json, "gzip", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    RequestPayloadInput input;
    input.body = c.body;
    input.content_encoding = c.encoding;
    RequestPayload out = decode_request_payload(input);
    EXPECT_EQ(out.encoding, c.recorded);
    EXPECT_EQ(out.decoded_size, c.decoded_size);
  }
}

TEST(DecodeRequestPayload, KeepsRuleDetectionWhenNothingIsDecoded) {
  RequestPayloadInput input;
  input.body = "a=1&b=2";
  input.rule = {"adobe", "page_view", std::nullopt};
  RequestPayload out = decode_request_payload(input);
  EXPECT_EQ(out.detection.vendor, "adobe");
  EXPECT_EQ(out.detection.hit_type, "page_view");
  EXPECT_FALSE(out.detection.proto.has_value());
  EXPECT_FALSE(out.detection.proto_coverage.has_value());
}

TEST(DecodeRequestPayload, DecodesBatchesWithoutARule) {
  // Two-byte bundle length: 08 01, then a 124-byte platform string.
  std::string body = hex("0a 80 01 08 01 42 7c") + std::string(124, 'p');
  RequestPayloadInput input;
  input.body = body;
  RequestPayload out = decode_request_payload(input);
  EXPECT_EQ(out.format, "protobuf");
  EXPECT_EQ(out.detection.vendor, "firebase");
  EXPECT_EQ(out.detection.proto, kBatchKind);
  EXPECT_EQ(out.detection.proto_coverage, 1.0);
  ASSERT_TRUE(out.payload.has_value());
  EXPECT_EQ((*out.payload)["bundles"][0]["platform"], std::string(124, 'p'));
  // Not UTF-8 (0x80 after 0x0A): the text is the batch's JSON.
  EXPECT_EQ(out.text, dump_json(*out.payload));
}

TEST(DecodeRequestPayload, BatchUnderARule) {
  struct Case {
    const char* name;
    RuleDetection rule;
    std::string expected_vendor;
  };
  const Case cases[] = {
      {"rule vendor stays", {"adobe", "hit", std::nullopt}, "adobe"},
      {"empty rule kind inspects the body", {std::nullopt, std::nullopt, ""}, "firebase"},
      {"batch kind", {"firebase", "app", kBatchKind}, "firebase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestPayloadInput input;
    std::string body = fixture("full_bundle");
    input.body = body;
    input.content_type = "application/x-protobuf";
    input.rule = c.rule;
    RequestPayload out = decode_request_payload(input);
    EXPECT_EQ(out.detection.vendor, c.expected_vendor);
    EXPECT_EQ(out.detection.hit_type, c.rule.hit_type);
    EXPECT_EQ(out.detection.proto, kBatchKind);
    EXPECT_EQ(out.detection.proto_coverage, 1.0);
    ASSERT_TRUE(out.payload.has_value());
    EXPECT_EQ((*out.payload)["bundles"].size(), 2u);
  }
}

TEST(DecodeRequestPayload, GzipBatchCoverageUsesTheGunzippedLength) {
  std::string raw = fixture("unknown_varint");  // 6 bytes, 4 of them in the schema
  std::string body = gzip(raw);
  RequestPayloadInput input;
  input.body = body;
  input.content_encoding = "gzip";
  RequestPayload out = decode_request_payload(input);
  EXPECT_EQ(out.encoding, "gzip");
  EXPECT_EQ(out.decoded_size, raw.size());
  EXPECT_EQ(out.detection.proto, kBatchKind);
  ASSERT_TRUE(out.detection.proto_coverage.has_value());
  EXPECT_NEAR(*out.detection.proto_coverage, 4.0 / 6.0, 1e-12);
  // The gunzipped bytes 0a 04 08 01 78 05 are valid UTF-8, so the text is that body.
  EXPECT_EQ(out.text, raw);
}

TEST(DecodeRequestPayload, OversizedGzipIsLeftCompressed) {
  std::string bomb = gzip(std::string(4 << 20, '{'));
  RequestPayloadInput input;
  input.body = bomb;
  input.content_encoding = "gzip";
  input.max_decoded_size = 1 << 20;
  RequestPayload out = decode_request_payload(input);
  EXPECT_FALSE(out.decoded_size.has_value());
  EXPECT_EQ(out.text, "[" + std::to_string(bomb.size()) + " bytes binary]");

  input.max_decoded_size = 4 << 20;
  EXPECT_EQ(decode_request_payload(input).decoded_size, 4u << 20);
}

}  // namespace
}  // namespace tessavo::payload
