#include "proxy/payload/batch_json.hpp"

#include <cmath>

namespace tessavo::payload {
namespace {

Json optional_text(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json optional_unsigned(const std::optional<std::uint64_t>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json finite_or_null(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

Json parameters_to_json(const std::vector<Parameter>& parameters) {
  Json list = Json::array();
  for (const Parameter& parameter : parameters) list.push_back(parameter_to_json(parameter));
  return list;
}

template <typename T, typename Convert>
Json list_to_json(const std::vector<T>& values, Convert convert) {
  Json list = Json::array();
  for (const T& value : values) list.push_back(convert(value));
  return list;
}

Json audience_data_to_json(const std::optional<AudienceData>& data) {
  if (!data) return nullptr;
  Json json = Json::object();
  json["results"] = data->results;
  json["status"] = data->status;
  if (data->field3) {
    Json stamp = Json::object();
    stamp["field1"] = data->field3->field1;
    stamp["timestamp"] = data->field3->timestamp;
    json["field3"] = std::move(stamp);
  } else {
    json["field3"] = nullptr;
  }
  return json;
}

Json membership_to_json(const AudienceMembership& m) {
  Json json = Json::object();
  json["audience_id"] = m.audience_id;
  json["current_data"] = audience_data_to_json(m.current_data);
  json["previous_data"] = audience_data_to_json(m.previous_data);
  json["new_audience"] = m.new_audience;
  return json;
}

Json event_to_json(const Event& m) {
  Json json = Json::object();
  json["parameters"] = parameters_to_json(m.parameters);
  json["name"] = m.name;
  json["timestamp_millis"] = m.timestamp_millis;
  json["previous_timestamp_millis"] = m.previous_timestamp_millis;
  return json;
}

Json property_to_json(const Property& m) {
  Json json = Json::object();
  json["set_timestamp_millis"] = m.set_timestamp_millis;
  json["name"] = m.name;
  json["string_value"] = optional_text(m.string_value);
  json["int_value"] = optional_unsigned(m.int_value);
  return json;
}

Json bundle_to_json(const Bundle& m) {
  Json json = Json::object();
  json["protocol_version"] = m.protocol_version;
  json["events"] = list_to_json(m.events, event_to_json);
  json["user_properties"] = list_to_json(m.user_properties, property_to_json);
  json["upload_timestamp_millis"] = m.upload_timestamp_millis;
  json["start_timestamp_millis"] = m.start_timestamp_millis;
  json["end_timestamp_millis"] = m.end_timestamp_millis;
  json["previous_bundle_start_timestamp_millis"] = m.previous_bundle_start_timestamp_millis;
  json["platform"] = m.platform;
  json["os_version"] = m.os_version;
  json["device_model"] = m.device_model;
  json["user_default_language"] = m.user_default_language;
  json["time_zone_offset_minutes"] = m.time_zone_offset_minutes;
  json["app_store"] = m.app_store;
  json["app_id"] = m.app_id;
  json["app_version"] = m.app_version;
  json["gmp_version"] = m.gmp_version;
  json["uploading_gmp_version"] = m.uploading_gmp_version;
  json["resettable_device_id"] = m.resettable_device_id;
  json["ad_services_version"] = m.ad_services_version;
  json["app_instance_id"] = m.app_instance_id;
  json["bundle_sequential_index"] = m.bundle_sequential_index;
  json["gmp_app_id"] = m.gmp_app_id;
  json["previous_bundle_end_timestamp_millis"] = m.previous_bundle_end_timestamp_millis;
  json["audience_memberships"] = list_to_json(m.audience_memberships, membership_to_json);
  json["firebase_instance_id"] = m.firebase_instance_id;
  json["app_version_major"] = m.app_version_major;
  json["app_version_minor"] = m.app_version_minor;
  json["app_version_patch"] = m.app_version_patch;
  json["config_version"] = m.config_version;
  json["dynamite_version"] = m.dynamite_version;
  json["consent_signals"] = m.consent_signals;
  json["target_os_version"] = m.target_os_version;
  json["consent_diagnostics"] = m.consent_diagnostics;
  json["is_dma_region"] = m.is_dma_region;
  json["core_platform_services"] = m.core_platform_services;
  json["delivery_index"] = m.delivery_index;
  json["batching_timestamp_millis"] = m.batching_timestamp_millis;
  return json;
}

}  // namespace

Json parameter_to_json(const Parameter& m) {
  Json json = Json::object();
  json["name"] = m.name;
  json["string_value"] = optional_text(m.string_value);
  json["int_value"] = optional_unsigned(m.int_value);
  std::optional<double> widened;
  if (m.float_value) widened = static_cast<double>(*m.float_value);
  json["float_value"] = finite_or_null(widened);
  json["double_value"] = finite_or_null(m.double_value);
  Json items = Json::array();
  for (const Item& item : m.items) {
    Json item_json = Json::object();
    item_json["parameters"] = parameters_to_json(item.parameters);
    items.push_back(std::move(item_json));
  }
  json["items"] = std::move(items);
  return json;
}

Json payload_to_json(const Payload& payload) {
  Json json = Json::object();
  json["bundles"] = list_to_json(payload.bundles, bundle_to_json);
  return json;
}

}  // namespace tessavo::payload
