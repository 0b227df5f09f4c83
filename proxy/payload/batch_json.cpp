#include "proxy/payload/batch_json.hpp"

#include <cmath>

namespace tessavo::payload {
namespace {

// Appends members in order without ordered_json's per-key linear search: every key here is written
// once, so the duplicate check would only cost time.
class ObjectBuilder {
 public:
  explicit ObjectBuilder(std::size_t member_count)
      : json_(Json::object()), members_(json_.get_ref<Json::object_t&>()) {
    members_.reserve(member_count);
  }
  ObjectBuilder(const ObjectBuilder&) = delete;
  ObjectBuilder& operator=(const ObjectBuilder&) = delete;
  ObjectBuilder& add(const char* key, Json value) {
    members_.Container::emplace_back(key, std::move(value));
    return *this;
  }
  Json take() { return std::move(json_); }

 private:
  Json json_;
  Json::object_t& members_;
};

Json finite_or_null(const std::optional<double>& value) {
  return value && std::isfinite(*value) ? Json(*value) : Json(nullptr);
}

template <typename T, typename Convert>
Json list_to_json(const std::vector<T>& values, Convert convert) {
  Json list = Json::array();
  auto& elements = list.get_ref<Json::array_t&>();
  elements.reserve(values.size());
  for (const T& value : values) elements.push_back(convert(value));
  return list;
}

Json parameters_to_json(const std::vector<Parameter>& parameters) {
  return list_to_json(parameters, parameter_to_json);
}

Json audience_data_to_json(const std::optional<AudienceData>& data) {
  if (!data) return nullptr;
  ObjectBuilder json(3);
  json.add("results", data->results);
  json.add("status", data->status);
  if (data->field3) {
    ObjectBuilder stamp(2);
    stamp.add("field1", data->field3->field1);
    stamp.add("timestamp", data->field3->timestamp);
    json.add("field3", stamp.take());
  } else {
    json.add("field3", nullptr);
  }
  return json.take();
}

Json membership_to_json(const AudienceMembership& m) {
  ObjectBuilder json(4);
  json.add("audience_id", m.audience_id);
  json.add("current_data", audience_data_to_json(m.current_data));
  json.add("previous_data", audience_data_to_json(m.previous_data));
  json.add("new_audience", m.new_audience);
  return json.take();
}

Json event_to_json(const Event& m) {
  ObjectBuilder json(4);
  json.add("parameters", parameters_to_json(m.parameters));
  json.add("name", m.name);
  json.add("timestamp_millis", m.timestamp_millis);
  json.add("previous_timestamp_millis", m.previous_timestamp_millis);
  return json.take();
}

Json property_to_json(const Property& m) {
  ObjectBuilder json(4);
  json.add("set_timestamp_millis", m.set_timestamp_millis);
  json.add("name", m.name);
  json.add("string_value", optional_json(m.string_value));
  json.add("int_value", optional_json(m.int_value));
  return json.take();
}

Json bundle_to_json(const Bundle& m) {
  ObjectBuilder json(37);
  json.add("protocol_version", m.protocol_version);
  json.add("events", list_to_json(m.events, event_to_json));
  json.add("user_properties", list_to_json(m.user_properties, property_to_json));
  json.add("upload_timestamp_millis", m.upload_timestamp_millis);
  json.add("start_timestamp_millis", m.start_timestamp_millis);
  json.add("end_timestamp_millis", m.end_timestamp_millis);
  json.add("previous_bundle_start_timestamp_millis", m.previous_bundle_start_timestamp_millis);
  json.add("platform", m.platform);
  json.add("os_version", m.os_version);
  json.add("device_model", m.device_model);
  json.add("user_default_language", m.user_default_language);
  json.add("time_zone_offset_minutes", m.time_zone_offset_minutes);
  json.add("app_store", m.app_store);
  json.add("app_id", m.app_id);
  json.add("app_version", m.app_version);
  json.add("gmp_version", m.gmp_version);
  json.add("uploading_gmp_version", m.uploading_gmp_version);
  json.add("resettable_device_id", m.resettable_device_id);
  json.add("ad_services_version", m.ad_services_version);
  json.add("app_instance_id", m.app_instance_id);
  json.add("bundle_sequential_index", m.bundle_sequential_index);
  json.add("gmp_app_id", m.gmp_app_id);
  json.add("previous_bundle_end_timestamp_millis", m.previous_bundle_end_timestamp_millis);
  json.add("audience_memberships", list_to_json(m.audience_memberships, membership_to_json));
  json.add("firebase_instance_id", m.firebase_instance_id);
  json.add("app_version_major", m.app_version_major);
  json.add("app_version_minor", m.app_version_minor);
  json.add("app_version_patch", m.app_version_patch);
  json.add("config_version", m.config_version);
  json.add("dynamite_version", m.dynamite_version);
  json.add("consent_signals", m.consent_signals);
  json.add("target_os_version", m.target_os_version);
  json.add("consent_diagnostics", m.consent_diagnostics);
  json.add("is_dma_region", m.is_dma_region);
  json.add("core_platform_services", m.core_platform_services);
  json.add("delivery_index", m.delivery_index);
  json.add("batching_timestamp_millis", m.batching_timestamp_millis);
  return json.take();
}

}  // namespace

Json parameter_to_json(const Parameter& m) {
  ObjectBuilder json(6);
  json.add("name", m.name);
  json.add("string_value", optional_json(m.string_value));
  json.add("int_value", optional_json(m.int_value));
  std::optional<double> widened;
  if (m.float_value) widened = static_cast<double>(*m.float_value);
  json.add("float_value", finite_or_null(widened));
  json.add("double_value", finite_or_null(m.double_value));
  json.add("items", list_to_json(m.items, [](const Item& item) {
             ObjectBuilder item_json(1);
             item_json.add("parameters", parameters_to_json(item.parameters));
             return item_json.take();
           }));
  return json.take();
}

Json payload_to_json(const Payload& payload) {
  ObjectBuilder json(1);
  json.add("bundles", list_to_json(payload.bundles, bundle_to_json));
  return json.take();
}

}  // namespace tessavo::payload
