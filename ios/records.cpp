#include "ios/records.hpp"

namespace tessavo::ios {

namespace {

struct TransportJson {
  Json operator()(const UsbConnection&) const { return Json{{"kind", "usb"}}; }
  Json operator()(const NetworkConnection& network) const {
    return Json{{"kind", "network"}, {"address", network.address}};
  }
  Json operator()(const OtherConnection& other) const {
    return Json{{"kind", "unknown"}, {"description", other.name}};
  }
};

}  // namespace

Json to_json(const ConnectionType& transport) {
  return std::visit(TransportJson{}, transport);
}

Json to_json(const Device& device) {
  Json out = Json::object();
  out["udid"] = device.udid;
  out["device_id"] = device.device_id;
  out["transport"] = to_json(device.transport);
  out["paired"] = device.paired;
  out["name"] = optional_json(device.name);
  out["product_type"] = optional_json(device.product_type);
  out["product_version"] = optional_json(device.product_version);
  out["class"] = optional_json(device.device_class);
  return out;
}

Json to_json(const App& app) {
  Json out = Json::object();
  out["bundle_id"] = app.bundle_id;
  out["name"] = optional_json(app.name);
  out["version"] = optional_json(app.version);
  out["build"] = optional_json(app.build);
  out["path"] = optional_json(app.path);
  out["debuggable"] = app.debuggable;
  return out;
}

Json to_json(const Profile& profile) {
  Json out = Json::object();
  out["name"] = optional_json(profile.name);
  out["team_name"] = optional_json(profile.team_name);
  out["team_id"] = optional_json(profile.team_id);
  out["uuid"] = optional_json(profile.uuid);
  out["expires_at"] = optional_json(profile.expires_at);
  out["created_at"] = optional_json(profile.created_at);
  out["provisions_all_devices"] = profile.provisions_all_devices;
  out["device_count"] = profile.device_count;
  out["get_task_allow"] = profile.get_task_allow;
  return out;
}

Json to_json(const ConfigProfile& profile) {
  Json out = Json::object();
  out["identifier"] = profile.identifier;
  out["display_name"] = optional_json(profile.display_name);
  out["uuid"] = optional_json(profile.uuid);
  out["organization"] = optional_json(profile.organization);
  out["description"] = optional_json(profile.description);
  out["version"] = optional_json(profile.version);
  out["removal_disallowed"] = profile.removal_disallowed;
  out["payload_types"] = profile.payload_types;
  out["has_certificate"] = profile.has_certificate;
  out["is_proxy_ca"] = profile.is_proxy_ca;
  return out;
}

Json to_json(const IosStatus& status) {
  Json out = Json::object();
  out["usbmuxd_ready"] = status.usbmuxd_ready;
  out["remedy"] = optional_json(status.remedy);
  out["installable"] = status.installable;
  return out;
}

}  // namespace tessavo::ios
