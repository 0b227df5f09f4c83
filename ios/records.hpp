#pragma once
// What the iOS commands answer, and their JSON form (members in this order, absent values null).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "ios/usbmux_codec.hpp"

namespace tessavo::ios {

struct Device {
  std::string udid;
  std::uint32_t device_id = 0;
  ConnectionType transport;
  bool paired = false;
  std::optional<std::string> name;
  std::optional<std::string> product_type;
  std::optional<std::string> product_version;
  std::optional<std::string> device_class;
};

struct App {
  std::string bundle_id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<std::string> build;
  std::optional<std::string> path;
  bool debuggable = false;
};

struct Profile {
  std::optional<std::string> name;
  std::optional<std::string> team_name;
  std::optional<std::string> team_id;
  std::optional<std::string> uuid;
  std::optional<std::int64_t> expires_at;
  std::optional<std::int64_t> created_at;
  bool provisions_all_devices = false;
  std::uint64_t device_count = 0;
  bool get_task_allow = false;
};

struct ConfigProfile {
  std::string identifier;
  std::optional<std::string> display_name;
  std::optional<std::string> uuid;
  std::optional<std::string> organization;
  std::optional<std::string> description;
  std::optional<std::int64_t> version;
  bool removal_disallowed = false;
  std::vector<std::string> payload_types;
  bool has_certificate = false;
  bool is_proxy_ca = false;
};

struct IosStatus {
  bool usbmuxd_ready = false;
  std::optional<std::string> remedy;
  bool installable = true;
};

Json to_json(const ConnectionType& transport);
Json to_json(const Device& device);
Json to_json(const App& app);
Json to_json(const Profile& profile);
Json to_json(const ConfigProfile& profile);
Json to_json(const IosStatus& status);

template <typename T>
Json to_json_array(const std::vector<T>& items) {
  Json array = Json::array();
  for (const T& item : items) array.push_back(to_json(item));
  return array;
}

}  // namespace tessavo::ios
