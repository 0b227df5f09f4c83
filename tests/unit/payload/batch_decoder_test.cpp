#include <gtest/gtest.h>

#include <string>

#include "proxy/payload/batch_decoder.hpp"
#include "proxy/payload/batch_encoder.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using testing::fixture;
using testing::hex;
using testing::repeated;
using testing::typical_batch;

TEST(BatchDecoder, ReencodesSchemaOnlyFixturesByteForByte) {
  for (const char* name : {"one_bundle", "full_bundle", "nested_48"}) {
    SCOPED_TRACE(name);
    std::string body = fixture(name);
    auto decoded = decode_payload(body);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(encode_payload(decoded.value()), body);
    EXPECT_EQ(encoded_payload_size(decoded.value()), body.size());
    EXPECT_DOUBLE_EQ(payload_coverage(decoded.value(), body.size()), 1.0);
  }
}

TEST(BatchDecoder, SmallestBundle) {
  std::string body = fixture("one_bundle");
  ASSERT_EQ(body, hex("0a 02 08 01"));
  auto decoded = decode_payload(body);
  ASSERT_TRUE(decoded.ok());
  ASSERT_EQ(decoded.value().bundles.size(), 1u);
  EXPECT_EQ(decoded.value().bundles[0].protocol_version, 1u);
}

TEST(BatchDecoder, EmptyBodyIsAnEmptyPayload) {
  auto decoded = decode_payload("");
  ASSERT_TRUE(decoded.ok());
  EXPECT_TRUE(decoded.value().bundles.empty());
  EXPECT_EQ(encode_payload(decoded.value()), "");
  EXPECT_EQ(payload_coverage(decoded.value(), 0), 0.0);
}

TEST(BatchDecoder, KeepsDecodedValues) {
  auto decoded = decode_payload(fixture("full_bundle"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const Payload& payload = decoded.value();
  ASSERT_EQ(payload.bundles.size(), 2u);
  const Bundle& bundle = payload.bundles[0];
  EXPECT_EQ(bundle.time_zone_offset_minutes, -60);
  EXPECT_EQ(bundle.app_id, "com.example.shop");
  EXPECT_EQ(bundle.batching_timestamp_millis, 1718000000900u);
  ASSERT_EQ(bundle.events.size(), 2u);
  const Event& purchase = bundle.events[0];
  EXPECT_EQ(purchase.name, "purchase");
  EXPECT_EQ(purchase.timestamp_millis, -1);
  ASSERT_EQ(purchase.parameters.size(), 9u);
  EXPECT_EQ(purchase.parameters[1].int_value, 18446744073709551615u);
  EXPECT_EQ(purchase.parameters[6].string_value, std::optional<std::string>(""));
  EXPECT_EQ(purchase.parameters[7].int_value, std::optional<std::uint64_t>(0));
  EXPECT_FALSE(purchase.parameters[7].string_value.has_value());
  ASSERT_EQ(purchase.parameters[8].items.size(), 2u);
  EXPECT_EQ(purchase.parameters[8].items[1].parameters[0].string_value, "SKU-\xC3\xA9");
  ASSERT_EQ(bundle.audience_memberships.size(), 2u);
  EXPECT_FALSE(bundle.audience_memberships[0].current_data.has_value());
  EXPECT_TRUE(bundle.audience_memberships[1].current_data.has_value());
  EXPECT_TRUE(bundle.audience_memberships[1].new_audience);
  EXPECT_EQ(payload.bundles[1].app_id, "second");
}

TEST(BatchDecoder, NegativeInt32ReencodesAsTenByteVarint) {
  // time_zone_offset_minutes -60 sent in 5 bytes (low 32 bits only): it re-encodes sign-extended.
  std::string body = hex("0a 08 08 01 60 c4 ff ff ff 0f");
  auto decoded = decode_payload(body);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().bundles[0].time_zone_offset_minutes, -60);
  EXPECT_EQ(encode_payload(decoded.value()), hex("0a 0d 08 01 60 c4 ff ff ff ff ff ff ff ff 01"));
  EXPECT_GT(payload_coverage(decoded.value(), body.size()), 1.0);
}

TEST(BatchDecoder, ReencodesNormalisedValues) {
  struct Case {
    const char* name;
    const char* body;
    const char* reencoded;
  };
  const Case cases[] = {
      {"any non-zero bool is written as 1", "0a 05 ea 01 02 20 07", "0a 05 ea 01 02 20 01"},
      {"padded varint shrinks", "0a 04 08 81 80 00", "0a 02 08 01"},
      {"uint32 keeps the low 32 bits", "0a 06 08 81 80 80 80 10", "0a 02 08 01"},
      {"fields come out in tag order", "0a 05 88 01 05 08 01", "0a 05 08 01 88 01 05"},
      {"zero scalars are left out", "0a 04 08 01 20 00", "0a 02 08 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_payload(hex(c.body));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(encode_payload(decoded.value()), hex(c.reencoded));
  }
}

TEST(BatchDecoder, DropsFieldsOutsideTheSchema) {
  std::string body = fixture("unknown_varint");
  ASSERT_EQ(body, hex("0a 04 08 01 78 05"));
  auto decoded = decode_payload(body);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(encode_payload(decoded.value()), hex("0a 02 08 01"));
  EXPECT_NEAR(payload_coverage(decoded.value(), body.size()), 4.0 / 6.0, 1e-12);

  // Varint, fixed64, text, fixed32 and a nested group, at bundle and payload level.
  auto every_type = decode_payload(fixture("unknown_every_type"));
  ASSERT_TRUE(every_type.ok()) << every_type.error();
  EXPECT_EQ(encode_payload(every_type.value()), hex("0a 02 08 01"));
}

TEST(BatchDecoder, LastScalarWinsAndSingularMessagesMerge) {
  auto decoded = decode_payload(fixture("repeated_scalars"));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const Bundle& bundle = decoded.value().bundles.at(0);
  EXPECT_EQ(bundle.protocol_version, 3u);
  EXPECT_EQ(bundle.platform, "android");
  ASSERT_EQ(bundle.audience_memberships.size(), 1u);
  const auto& current = bundle.audience_memberships[0].current_data;
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->results, 4u);
  EXPECT_EQ(current->status, 2u);
}

TEST(BatchDecoder, AcceptsLongestValidVarintAndOddButValidForms) {
  struct Case {
    const char* name;
    const char* bytes;
  };
  const Case cases[] = {
      // A 10-byte varint whose last byte is 1 (the 64th bit).
      {"ten-byte int_value", "0a 0f 12 0d 0a 0b 18 ff ff ff ff ff ff ff ff ff 01"},
      // Over-long but legal encoding of protocol_version 1 (padding 0x80 bytes).
      {"padded varint", "0a 04 08 81 80 00"},
      // Any non-zero varint is a true bool.
      {"bool 7", "0a 05 ea 01 02 20 07"},
      // A group nested inside an unknown group, ended in order.
      {"nested unknown groups", "13 1b 1c 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_payload(hex(c.bytes));
    EXPECT_TRUE(decoded.ok()) << decoded.error();
  }
}

TEST(BatchDecoder, RejectsMalformedInput) {
  struct Case {
    const char* name;
    std::string body;
    const char* fault;
  };
  const Case cases[] = {
      {"key above u32", hex("80 80 80 80 10 00"), "field key above"},
      {"wire type 6", hex("0e"), "invalid wire type"},
      {"wire type 7 in a bundle", hex("0a 01 0f"), "invalid wire type"},
      {"field number 0", hex("00 00"), "field number 0"},
      {"field number 0 in a bundle", hex("0a 02 02 00"), "field number 0"},
      {"lone end group", hex("14"), "end-group key without a group"},
      {"end group of another field", hex("13 1c"), "end-group key of another field"},
      {"group never ended", hex("13 08 01"), "input ends inside a value"},
      {"eleven-byte varint", hex("0a 0c 20 ff ff ff ff ff ff ff ff ff ff 01"), "varint longer than 10 bytes"},
      {"tenth varint byte 2", hex("0a 0b 20 ff ff ff ff ff ff ff ff ff 02"), "varint longer than 10 bytes"},
      {"varint cut off", hex("0a 02 08 81"), "input ends inside a value"},
      {"bundle longer than body", hex("0a 05 08 01"), "length beyond the end"},
      {"field runs past its bundle", hex("0a 03 42 05 61 62 63 64 65"), "length beyond the end"},
      {"fixed32 cut off", hex("0a 08 12 06 0a 04 25 00 00 80"), "input ends inside a value"},
      {"bundle as a varint", hex("08 01"), "wrong wire type"},
      {"varint field as text", fixture("wrong_type_text_for_varint"), "wrong wire type"},
      {"text field as fixed32", fixture("wrong_type_fixed32_for_text"), "wrong wire type"},
      {"event name as varint", fixture("wrong_type_varint_for_text"), "wrong wire type"},
      {"float as fixed64", fixture("wrong_type_fixed64_for_float"), "wrong wire type"},
      {"double as fixed32", fixture("wrong_type_fixed32_for_double"), "wrong wire type"},
      {"items as varint", fixture("wrong_type_varint_for_items"), "wrong wire type"},
      {"invalid UTF-8 in a bundle", fixture("bad_utf8_platform"), "not valid UTF-8"},
      {"invalid UTF-8 in a parameter", fixture("bad_utf8_parameter_name"), "not valid UTF-8"},
      {"surrogate in UTF-8", fixture("bad_utf8_surrogate"), "not valid UTF-8"},
      {"parameters nested 49 levels", fixture("nested_49"), "recursion limit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_payload(c.body);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.fault), std::string::npos) << decoded.error();
    EXPECT_FALSE(decoded.over_budget());
  }
}

std::string length_delimited(const char* key, const std::string& content) {
  std::string out = hex(key);
  for (std::size_t n = content.size();; n >>= 7) {
    if (n < 0x80) {
      out.push_back(static_cast<char>(n));
      break;
    }
    out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
  }
  return out + content;
}

// Two bytes on the wire can make a record of hundreds: the decoded records may take 32 bytes per body
// byte past 64 KiB, and 8 MiB in all. Real batches need about 6.
TEST(BatchDecoder, StopsAtTheRecordBudget) {
  const std::string empty_parameters =
      length_delimited("0a", length_delimited("12", repeated(hex("0a 00"), 20000)));
  struct Case {
    const char* name;
    std::string body;
    bool decodes;
  };
  const Case cases[] = {
      {"typical batch of 100 bundles", typical_batch(100), true},
      {"typical batch of 1000 bundles, past 8 MiB", typical_batch(1000), false},
      {"100 empty bundles", repeated(hex("0a 00"), 100), true},
      {"1000 empty bundles", repeated(hex("0a 00"), 1000), false},
      {"20000 empty parameters", empty_parameters, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_payload(c.body);
    EXPECT_EQ(decoded.ok(), c.decodes);
    if (decoded.ok()) {
      EXPECT_EQ(encode_payload(decoded.value()), c.body);
    } else {
      EXPECT_TRUE(decoded.over_budget());
      EXPECT_NE(decoded.error().find("bytes of records for its " + std::to_string(c.body.size()) + " bytes"),
                std::string::npos)
          << decoded.error();
    }
  }
  // The same records fit a larger budget.
  EXPECT_TRUE(decode_payload(repeated(hex("0a 00"), 1000), 1000 * sizeof(Bundle)).ok());
  EXPECT_TRUE(decode_payload(repeated(hex("0a 00"), 1000), 1000 * sizeof(Bundle) - 1).over_budget());
}

TEST(BatchDecoder, FailureNamesMessageAndField) {
  auto decoded = decode_payload(fixture("wrong_type_varint_for_text"));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), "Event field 2: wrong wire type");
}

// Unknown groups share the nesting budget: fields of the payload are read with 100, so 100 nested
// groups can be skipped and 101 cannot.
TEST(BatchDecoder, NestedUnknownGroupsShareTheRecursionBudget) {
  auto groups = [](int depth) { return std::string(depth, '\x13') + std::string(depth, '\x14'); };
  EXPECT_TRUE(decode_payload(groups(100)).ok());
  auto too_deep = decode_payload(groups(101));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_NE(too_deep.error().find("recursion limit"), std::string::npos);
}

TEST(BatchDecoder, NestingBudgetCountsFromTheBundle) {
  auto nested_48 = decode_payload(fixture("nested_48"));
  ASSERT_TRUE(nested_48.ok()) << nested_48.error();
  const Parameter* parameter = &nested_48.value().bundles[0].events[0].parameters[0];
  int depth = 0;
  while (!parameter->items.empty()) {
    parameter = &parameter->items[0].parameters[0];
    ++depth;
  }
  EXPECT_EQ(depth, 48);
  EXPECT_EQ(parameter->name, "leaf");
}

}  // namespace
}  // namespace tessavo::payload
