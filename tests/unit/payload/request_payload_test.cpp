#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proxy/payload/decode_budget.hpp"
#include "proxy/payload/request_payload.hpp"
#include "tests/support/crafted_bodies.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using tessavo::testing::empty_bundles;
using tessavo::testing::nested_empty_arrays;
using testing::fixture;
using testing::gzip;
using testing::hex;
using testing::json_prefix;
using testing::typical_batch;

const std::string kBatchKind = "firebase_analytics_request";

// The parsed payload, null when there is none.
Json payload_of(const RequestPayload& out) {
  if (!out.payload_json) return nullptr;
  auto parsed = parse_json(*out.payload_json, 1024);
  EXPECT_TRUE(parsed.ok()) << out.payload_json->substr(0, 200);
  return parsed.ok() ? std::move(parsed).value() : Json();
}

RequestPayload analyse(const std::string& body, const char* content_type, const char* content_encoding,
                       const std::optional<std::string>& rule_proto) {
  RequestPayloadInput input;
  input.body = body;
  input.content_type = content_type;
  input.content_encoding = content_encoding;
  input.rule.proto = rule_proto;
  return decode_request_payload(input);
}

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
    RequestPayload out = analyse(c.body, c.content_type, c.content_encoding, c.rule_proto);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.mime_type, c.content_type);
    EXPECT_EQ(out.text, c.text.value_or(c.body));
    EXPECT_EQ(out.payload_json, c.payload);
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
  ASSERT_TRUE(out.payload_json.has_value());
  EXPECT_EQ(payload_of(out)["bundles"][0]["platform"], std::string(124, 'p'));
  // Not UTF-8 (0x80 after 0x0A): the text is the batch's JSON.
  EXPECT_EQ(out.text, *out.payload_json);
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
    EXPECT_EQ(payload_of(out)["bundles"].size(), 2u);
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
  // Letters that compress less than 2 to 1, so that the ceiling decides, not the ratio.
  std::string letters(4 << 20, 'a');
  std::uint32_t state = 1;
  for (char& c : letters) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>('a' + (state >> 16) % 26);
  }
  std::string bomb = gzip(letters);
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

std::string distinct_form_names(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "k" + std::to_string(i) + "=&";
  return text;
}

// Crafted bodies that would cost far more than their size are recorded as bodies that do not decode,
// and the comment says which budget they passed; malformed bodies get no comment.
TEST(DecodeRequestPayload, BodiesPastABudgetAreNotDecodedAndSayWhy) {
  const std::string bundles = empty_bundles(2000);
  // 9.7 KB of gzip that holds five million empty bundles.
  const std::string bundle_bomb = gzip(empty_bundles(5'000'000));
  // Within the gzip budget (1 MiB whatever the ratio), past the record budget.
  const std::string megabyte_of_bundles = empty_bundles(500'000);
  const std::string gzipped_megabyte_of_bundles = gzip(megabyte_of_bundles);
  const std::string arrays = nested_empty_arrays(kMaxBodyValues);
  const std::string array_bomb = gzip(nested_empty_arrays(21'000'000));  // 63 MiB in about 64 KB
  const std::string form = distinct_form_names(kMaxBodyValues + 1);
  const std::string deep_json = std::string(200, '[') + std::string(200, ']');
  auto gzip_limit = [](std::size_t size) {
    return "not decoded: the gzip body decodes to more than " + std::to_string(100 * size + (1 << 20)) +
           " bytes";
  };
  auto binary = [](const std::string& body) { return "[" + std::to_string(body.size()) + " bytes binary]"; };
  // The undecoded megabyte is the text, cut at what its few compressed bytes may keep.
  const std::size_t kept_of_megabyte = kept_text_limit(gzipped_megabyte_of_bundles.size());
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    const char* content_encoding;
    std::optional<std::string> rule_proto;
    const char* format;
    std::optional<std::string> comment;
    std::optional<std::string> text;  // nullopt: the body itself
  };
  const Case cases[] = {
      {"empty bundles",
       bundles,
       "",
       "",
       std::nullopt,
       "protobuf",
       "not decoded: the measurement batch needs more than " + std::to_string(32 * bundles.size() + 65536) +
           " bytes of records for its " + std::to_string(bundles.size()) + " bytes",
       {}},
      {"gzipped bundle bomb", bundle_bomb, "application/x-protobuf", "gzip", kBatchKind, "protobuf",
       gzip_limit(bundle_bomb.size()), binary(bundle_bomb)},
      {"gzipped megabyte of empty bundles", gzipped_megabyte_of_bundles, "", "gzip", kBatchKind, "protobuf",
       "not decoded: the measurement batch needs more than 8388608 bytes of records for its " +
           std::to_string(megabyte_of_bundles.size()) + " bytes; text cut: a " +
           std::to_string(gzipped_megabyte_of_bundles.size()) + "-byte body keeps at most " +
           std::to_string(kept_of_megabyte) + " bytes of text and payload",
       json_prefix(megabyte_of_bundles, kept_of_megabyte)},
      {"nested empty arrays",
       arrays,
       "application/json",
       "",
       std::nullopt,
       "json",
       "not decoded: the JSON body holds more than 250000 values",
       {}},
      {"gzipped nested empty arrays", array_bomb, "application/json", "gzip", std::nullopt, "json",
       gzip_limit(array_bomb.size()), binary(array_bomb)},
      {"distinct form names",
       form,
       "",
       "",
       std::nullopt,
       "form-urlencoded",
       "not decoded: the form body holds more than 250000 names",
       {}},
      {"JSON nested too deep",
       deep_json,
       "",
       "",
       std::nullopt,
       "json",
       "not decoded: the JSON body nests deeper than 128 levels",
       {}},
      {"broken JSON", "{oops", "application/json", "", std::nullopt, "json", std::nullopt, {}},
      {"truncated batch", hex("0a 05 08 01"), "", "", kBatchKind, "protobuf", std::nullopt, {}},
      {"broken gzip", gzip("{}").substr(0, 10), "", "gzip", std::nullopt, "binary", std::nullopt,
       "[10 bytes binary]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestPayload out = analyse(c.body, c.content_type, c.content_encoding, c.rule_proto);
    EXPECT_EQ(out.format, c.format);
    EXPECT_EQ(out.comment, c.comment);
    EXPECT_FALSE(out.payload_json.has_value());
    EXPECT_FALSE(out.detection.proto_coverage.has_value());
    EXPECT_FALSE(out.detection.vendor.has_value());
    EXPECT_EQ(out.detection.proto, c.rule_proto);
    if (c.text) {
      EXPECT_TRUE(out.text == *c.text) << out.text.substr(0, 80);
    } else {
      EXPECT_TRUE(out.text == c.body) << out.text.substr(0, 80);
    }
  }
}

// Real batches stay far inside the budgets and are kept whole, gzipped or not; 200 gzipped bundles
// keep more for their size than any other body of our tests.
TEST(DecodeRequestPayload, TypicalBatchesDecodeWithoutComment) {
  for (int bundles : {1, 200}) {
    SCOPED_TRACE(bundles);
    const std::string batch = typical_batch(bundles);
    std::optional<std::string> first_json;
    for (bool gzipped : {false, true}) {
      const std::string body = gzipped ? gzip(batch) : batch;
      RequestPayloadInput input;
      input.body = body;
      input.content_encoding = gzipped ? "gzip" : "";
      RequestPayload out = decode_request_payload(input);
      EXPECT_FALSE(out.comment.has_value()) << *out.comment;
      EXPECT_EQ(out.detection.proto, kBatchKind);
      ASSERT_TRUE(out.payload_json.has_value());
      EXPECT_TRUE(out.text == *out.payload_json);
      if (!first_json) {
        EXPECT_EQ(payload_of(out)["bundles"].size(), static_cast<std::size_t>(bundles));
        first_json = out.payload_json;
      } else {
        EXPECT_TRUE(out.payload_json == first_json) << "the gzipped batch keeps the same JSON";
      }
    }
  }
}

// A body keeps text and payload in proportion to the bytes that arrived, and 4 MiB at most: past
// that the payload is left out, then the text cut, and the comment says so.
TEST(DecodeRequestPayload, WhatABodyKeepsStaysInProportionToItsSize) {
  const std::string zeros(1 << 20, '\0');
  const std::string zeros_gz = gzip(zeros);
  // Identical bundles compress far better than real ones: their JSON passes what they may keep.
  const std::string same_bundles = testing::repeated(typical_batch(1), 40);
  const std::string same_bundles_gz = gzip(same_bundles);
  const std::string batch_json = analyse(same_bundles, "", "", std::nullopt).payload_json.value();
  const std::string letters(8000, 'a');
  const std::string letters_gz = gzip(letters);
  const std::string big_json = "[\"" + std::string(5 << 20, 'j') + "\"]";
  auto said = [](const char* what, const std::string& body) {
    return std::string(what) + ": a " + std::to_string(body.size()) + "-byte body keeps at most " +
           std::to_string(kept_text_limit(body.size())) + " bytes of text and payload";
  };
  struct Case {
    const char* name;
    std::string body;
    const char* content_type;
    const char* content_encoding;
    const char* format;
    std::string text;
    std::string comment;
  };
  const Case cases[] = {
      // Each zero byte takes six in JSON ("\u0000").
      {"a megabyte of zeros in 1 KB of gzip", zeros_gz, "", "gzip", "binary",
       json_prefix(zeros, kept_text_limit(zeros_gz.size())), said("text cut", zeros_gz)},
      {"a batch of identical bundles, gzipped", same_bundles_gz, "application/x-protobuf", "gzip", "protobuf",
       json_prefix(batch_json, kept_text_limit(same_bundles_gz.size())), said("text cut", same_bundles_gz)},
      {"text that fits without its payload", letters_gz, "text/plain", "gzip", "text", letters,
       said("payload left out", letters_gz)},
      {"JSON past the ceiling", big_json, "application/json", "", "json", json_prefix(big_json, 4 << 20),
       said("text cut", big_json)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RequestPayload out = analyse(c.body, c.content_type, c.content_encoding, std::nullopt);
    EXPECT_EQ(out.format, c.format);
    EXPECT_TRUE(out.text == c.text) << out.text.size() << " bytes, not " << c.text.size();
    EXPECT_LE(testing::json_text_size(out.text), kept_text_limit(c.body.size()));
    EXPECT_FALSE(out.payload_json.has_value());
    EXPECT_EQ(out.comment, c.comment);
  }
  // The batch is still recognised and measured, only its JSON is cut.
  RequestPayload batch = analyse(same_bundles_gz, "application/x-protobuf", "gzip", std::nullopt);
  EXPECT_EQ(batch.detection.vendor, "firebase");
  EXPECT_EQ(batch.detection.proto_coverage, 1.0);
}

}  // namespace
}  // namespace tessavo::payload
