#pragma once
// The app-measurement upload message and everything below it, as plain values. Scalar fields without
// std::optional have implicit presence (zero or empty when absent); optional ones remember that they
// occurred. A Payload owns all of its data.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessavo::payload {

struct AudienceTimestamp {
  std::uint32_t field1 = 0;     // tag 1
  std::uint64_t timestamp = 0;  // tag 2
};

struct AudienceData {
  std::uint32_t results = 0;                // tag 1
  std::uint32_t status = 0;                 // tag 2
  std::optional<AudienceTimestamp> field3;  // tag 3
};

struct AudienceMembership {
  std::uint32_t audience_id = 0;              // tag 1
  std::optional<AudienceData> current_data;   // tag 2
  std::optional<AudienceData> previous_data;  // tag 3
  bool new_audience = false;                  // tag 4
};

struct Item;

struct Parameter {
  std::string name;                         // tag 1
  std::optional<std::string> string_value;  // tag 2
  std::optional<std::uint64_t> int_value;   // tag 3
  std::optional<float> float_value;         // tag 4, fixed32
  std::optional<double> double_value;       // tag 5, fixed64
  std::vector<Item> items;                  // tag 6
};

struct Item {
  std::vector<Parameter> parameters;  // tag 6
};

struct Event {
  std::vector<Parameter> parameters;           // tag 1
  std::string name;                            // tag 2
  std::int64_t timestamp_millis = 0;           // tag 3
  std::int64_t previous_timestamp_millis = 0;  // tag 4
};

struct Property {
  std::uint64_t set_timestamp_millis = 0;   // tag 1
  std::string name;                         // tag 2
  std::optional<std::string> string_value;  // tag 3
  std::optional<std::uint64_t> int_value;   // tag 4
};

struct Bundle {
  std::uint32_t protocol_version = 0;                        // 1
  std::vector<Event> events;                                 // 2
  std::vector<Property> user_properties;                     // 3
  std::uint64_t upload_timestamp_millis = 0;                 // 4
  std::uint64_t start_timestamp_millis = 0;                  // 5
  std::uint64_t end_timestamp_millis = 0;                    // 6
  std::uint64_t previous_bundle_start_timestamp_millis = 0;  // 7
  std::string platform;                                      // 8
  std::string os_version;                                    // 9
  std::string device_model;                                  // 10
  std::string user_default_language;                         // 11
  std::int32_t time_zone_offset_minutes = 0;                 // 12
  std::string app_store;                                     // 13
  std::string app_id;                                        // 14
  std::string app_version;                                   // 16
  std::uint32_t gmp_version = 0;                             // 17
  std::uint32_t uploading_gmp_version = 0;                   // 18
  std::string resettable_device_id;                          // 19
  std::uint32_t ad_services_version = 0;                     // 20
  std::string app_instance_id;                               // 21
  std::uint32_t bundle_sequential_index = 0;                 // 23
  std::string gmp_app_id;                                    // 25
  std::uint64_t previous_bundle_end_timestamp_millis = 0;    // 26
  std::vector<AudienceMembership> audience_memberships;      // 29
  std::string firebase_instance_id;                          // 30
  std::uint32_t app_version_major = 0;                       // 31
  std::uint32_t app_version_minor = 0;                       // 32
  std::uint32_t app_version_patch = 0;                       // 33
  std::uint64_t config_version = 0;                          // 35
  std::uint32_t dynamite_version = 0;                        // 46
  std::string consent_signals;                               // 52
  std::uint32_t target_os_version = 0;                       // 67
  std::string consent_diagnostics;                           // 71
  std::uint32_t is_dma_region = 0;                           // 72
  std::string core_platform_services;                        // 73
  std::uint32_t delivery_index = 0;                          // 77
  std::uint64_t batching_timestamp_millis = 0;               // 82
};

struct Payload {
  std::vector<Bundle> bundles;  // tag 1
};

}  // namespace tessavo::payload
