#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy/payload/batch_decoder.hpp"
#include "proxy/payload/batch_json.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

using testing::fixture;

Json decoded_json(const std::string& body) {
  auto decoded = decode_payload(body);
  if (!decoded.ok()) throw std::runtime_error(decoded.error());
  return payload_to_json(decoded.value());
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST(BatchJson, WritesEveryBundleFieldInTagOrder) {
  Json json = decoded_json(fixture("one_bundle"));
  ASSERT_EQ(keys_of(json), std::vector<std::string>{"bundles"});
  const Json& bundle = json["bundles"].at(0);
  const std::vector<std::string> expected = {"protocol_version",
                                             "events",
                                             "user_properties",
                                             "upload_timestamp_millis",
                                             "start_timestamp_millis",
                                             "end_timestamp_millis",
                                             "previous_bundle_start_timestamp_millis",
                                             "platform",
                                             "os_version",
                                             "device_model",
                                             "user_default_language",
                                             "time_zone_offset_minutes",
                                             "app_store",
                                             "app_id",
                                             "app_version",
                                             "gmp_version",
                                             "uploading_gmp_version",
                                             "resettable_device_id",
                                             "ad_services_version",
                                             "app_instance_id",
                                             "bundle_sequential_index",
                                             "gmp_app_id",
                                             "previous_bundle_end_timestamp_millis",
                                             "audience_memberships",
                                             "firebase_instance_id",
                                             "app_version_major",
                                             "app_version_minor",
                                             "app_version_patch",
                                             "config_version",
                                             "dynamite_version",
                                             "consent_signals",
                                             "target_os_version",
                                             "consent_diagnostics",
                                             "is_dma_region",
                                             "core_platform_services",
                                             "delivery_index",
                                             "batching_timestamp_millis"};
  EXPECT_EQ(keys_of(bundle), expected);
  EXPECT_EQ(bundle["protocol_version"], 1);
  EXPECT_EQ(bundle["events"], Json::array());
  EXPECT_EQ(bundle["user_properties"], Json::array());
  EXPECT_EQ(bundle["audience_memberships"], Json::array());
  EXPECT_EQ(bundle["platform"], "");
  EXPECT_EQ(bundle["config_version"], 0);
}

TEST(BatchJson, EmptyPayload) {
  EXPECT_EQ(dump_json(decoded_json("")), R"({"bundles":[]})");
}

TEST(BatchJson, NestedMessagesAndValues) {
  Json json = decoded_json(fixture("full_bundle"));
  const Json& bundle = json["bundles"][0];
  EXPECT_EQ(dump_json(bundle["time_zone_offset_minutes"]), "-60");

  const Json& purchase = bundle["events"][0];
  EXPECT_EQ(keys_of(purchase), (std::vector<std::string>{"parameters", "name", "timestamp_millis",
                                                         "previous_timestamp_millis"}));
  EXPECT_EQ(dump_json(purchase["timestamp_millis"]), "-1");
  const Json& parameters = purchase["parameters"];
  EXPECT_EQ(
      dump_json(parameters[0]),
      R"({"name":"_o","string_value":"auto","int_value":null,"float_value":null,"double_value":null,"items":[]})");
  EXPECT_EQ(dump_json(parameters[1]["int_value"]), "18446744073709551615");
  EXPECT_EQ(dump_json(parameters[2]["float_value"]), "0.10000000149011612");
  EXPECT_TRUE(parameters[3]["float_value"].is_null());
  EXPECT_EQ(dump_json(parameters[4]["double_value"]), "19.99");
  EXPECT_TRUE(parameters[5]["double_value"].is_null());
  EXPECT_EQ(parameters[6]["string_value"], "");
  EXPECT_EQ(dump_json(parameters[7]["int_value"]), "0");
  EXPECT_TRUE(parameters[7]["string_value"].is_null());
  EXPECT_EQ(
      dump_json(parameters[8]["items"]),
      R"([{"parameters":[{"name":"item_id","string_value":"SKU-1","int_value":null,"float_value":null,)"
      R"("double_value":null,"items":[]},{"name":"quantity","string_value":null,"int_value":2,)"
      R"("float_value":null,"double_value":null,"items":[]}]},{"parameters":[{"name":"item_id",)"
      R"("string_value":"SKU-é","int_value":null,"float_value":null,"double_value":null,"items":[]}]}])");

  EXPECT_EQ(
      dump_json(bundle["user_properties"]),
      R"([{"set_timestamp_millis":1718000000000,"name":"_fot","string_value":null,"int_value":1718002800000},)"
      R"({"set_timestamp_millis":0,"name":"_npa","string_value":"","int_value":null},)"
      R"({"set_timestamp_millis":0,"name":"plain","string_value":null,"int_value":null}])");
  EXPECT_EQ(dump_json(bundle["audience_memberships"]),
            R"([{"audience_id":5,"current_data":null,"previous_data":null,"new_audience":false},)"
            R"({"audience_id":6,"current_data":{"results":0,"status":0,"field3":null},)"
            R"("previous_data":{"results":1,"status":2,"field3":{"field1":3,"timestamp":1717000000000}},)"
            R"("new_audience":true}])");
}

TEST(BatchJson, SignednessFollowsTheSchema) {
  // The same ten-byte varint (all 64 bits set): an event timestamp reads -1, a parameter int_value
  // reads 2^64-1.
  Json json =
      decoded_json(testing::hex("0a 1a 12 18 18 ff ff ff ff ff ff ff ff ff 01"
                                "0a 0b 18 ff ff ff ff ff ff ff ff ff 01"));
  const Json& event = json["bundles"][0]["events"][0];
  EXPECT_EQ(dump_json(event["timestamp_millis"]), "-1");
  EXPECT_EQ(dump_json(event["parameters"][0]["int_value"]), "18446744073709551615");
}

}  // namespace
}  // namespace tessavo::payload
