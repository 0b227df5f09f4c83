#include "tests/fakes/ios_device/scenario.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string_view>

#include "tests/fakes/ios_device/plist_json.hpp"

namespace tessavo::fakes {
namespace {

// What a device answers to GetValue before a session.
const std::vector<std::string> kDefaultPublicValues = {
    "BasebandVersion",     "BuildVersion",   "DeviceClass",     "DevicePublicKey",
    "DeviceColor",         "DeviceName",     "HardwareModel",   "ProductName",
    "ProductType",         "ProductVersion", "ProtocolVersion", "SupportedDeviceFamilies",
    "TelephonyCapability", "UniqueChipID",   "UniqueDeviceID",  "WiFiAddress"};

constexpr int kMaxGeneratedApps = 100000;

// Stand-ins for the signed wrapper around a provisioning profile's plist: DER-looking bytes before it, a
// signature after it that holds readable text and even a second "</plist>".
const std::string kProfileHead(
    "\x30\x82\x1f\x4b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02\xa0\x82\x1f\x3c\x30"
    "\x82\x1f\x38\x02\x01\x01\x31\x0b\x30\x09\x06\x05\x2b\x0e\x03\x02\x1a\x05\x00\x30"
    "\x82\x0f\x78\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01\xa0\x82\x0f\x69\x04\x82",
    60);
const std::string kProfileTail = std::string("\xa0\x82\x0d\x4e\x30\x82\x04\x44\x00\x01", 10) +
                                 "Apple iPhone OS Provisioning Profile Signing</plist>" +
                                 std::string("\x31\x82\x02\x00\xff\xfe", 6);

using Members = std::initializer_list<std::string_view>;

std::string json_type_error(const std::string& where, const Json& value, const char* expected) {
  return where + ": " + invalid_type(value, expected);
}

Result<Unit> only_known_members(const Json& object, const std::string& where, Members known) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      return make_error(where + ": unknown member \"" + key + "\"");
    }
  }
  return Unit{};
}

Result<std::string> choice(const Json& object, const char* key, const std::string& where, Members allowed) {
  if (!object.contains(key)) return std::string();
  const Json& value = object[key];
  std::string path = where + "." + key;
  if (!value.is_string()) return make_error(json_type_error(path, value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  if (std::find(allowed.begin(), allowed.end(), text) == allowed.end()) {
    std::string names;
    for (auto name : allowed) names += (names.empty() ? "" : ", ") + std::string(name);
    return make_error(path + ": \"" + text + "\" is not one of " + names);
  }
  return text;
}

Result<bool> boolean(const Json& object, const char* key, const std::string& where, bool fallback) {
  if (!object.contains(key)) return fallback;
  if (!object[key].is_boolean())
    return make_error(json_type_error(where + "." + key, object[key], "a boolean"));
  return object[key].get<bool>();
}

Result<PlistValue> dictionary(const Json& object, const char* key, const std::string& where) {
  std::string path = where + "." + key;
  if (!object.contains(key)) return PlistValue::dictionary();
  if (!object[key].is_object()) return make_error(json_type_error(path, object[key], "an object"));
  return plist_from_json(object[key], path);
}

Result<FakeDeviceFaults> read_faults(const Json& object, const std::string& where) {
  FakeDeviceFaults faults;
  if (!object.is_object()) return make_error(json_type_error(where, object, "an object"));
  auto known = only_known_members(
      object, where,
      {"lockdown_connect", "service_connect", "lockdown_error", "start_session", "start_service",
       "wrong_device_certificate", "stall", "oversized_length", "expanding_answer", "installation_proxy",
       "misagent", "mcinstall", "tunnel", "rsd", "web_inspector"});
  if (!known) return make_error(known.error());
  struct Switch {
    const char* key;
    Members allowed;
    std::string* target;
  };
  std::string lockdown_connect, service_connect;
  const Switch switches[] = {
      {"lockdown_connect", {"refused"}, &lockdown_connect},
      {"service_connect", {"refused"}, &service_connect},
      {"start_session", {"no_ssl_flag", "ssl_false"}, &faults.start_session},
      {"start_service", {"no_port", "port_not_uint", "no_service_ssl"}, &faults.start_service},
      {"stall",
       {"connect", "lockdown_get_value", "start_session", "tls", "start_service", "service_reply",
        "tunnel_handshake", "discovery", "checkin"},
       &faults.stall},
      {"oversized_length", {"mux", "lockdown", "service"}, &faults.oversized_length},
      {"expanding_answer", {"lockdown"}, &faults.expanding_answer},
      {"installation_proxy", {"lookup_result_missing", "lookup_result_array"}, &faults.installation_proxy},
      {"misagent", {"payload_missing", "payload_non_data"}, &faults.misagent},
      {"mcinstall", {"not_dictionary", "garbage"}, &faults.mcinstall},
      {"tunnel",
       {"wrong_magic", "not_json", "no_client_parameters", "no_client_address", "no_server_address",
        "no_mtu"},
       &faults.tunnel},
      {"rsd",
       {"no_services", "empty_services", "no_messaging_protocol_version", "no_uuid", "no_properties",
        "no_web_inspector"},
       &faults.rsd},
      {"web_inspector",
       {"refused", "first_reply_start_service", "second_reply_other", "first_reply_no_request",
        "checkin_error"},
       &faults.web_inspector},
  };
  for (const auto& entry : switches) {
    auto value = choice(object, entry.key, where, entry.allowed);
    if (!value) return make_error(value.error());
    *entry.target = value.value();
  }
  faults.lockdown_connect_refused = !lockdown_connect.empty();
  faults.service_connect_refused = !service_connect.empty();
  auto wrong_certificate = boolean(object, "wrong_device_certificate", where, false);
  if (!wrong_certificate) return make_error(wrong_certificate.error());
  faults.wrong_device_certificate = wrong_certificate.value();
  if (object.contains("lockdown_error")) {
    const Json& errors = object["lockdown_error"];
    std::string path = where + ".lockdown_error";
    if (!errors.is_object()) return make_error(json_type_error(path, errors, "an object"));
    auto requests = only_known_members(
        errors, path, {"QueryType", "GetValue", "StartSession", "StartService", "StopSession"});
    if (!requests) return make_error(requests.error());
    for (const auto& [request, text] : errors.items()) {
      if (!text.is_string()) return make_error(json_type_error(path + "." + request, text, "a string"));
      faults.lockdown_error[request] = text.get<std::string>();
    }
  }
  return faults;
}

Result<std::vector<std::string>> read_profiles(const Json& object, const std::string& where) {
  std::vector<std::string> blobs;
  if (!object.contains("provisioning_profiles")) return blobs;
  const Json& list = object["provisioning_profiles"];
  std::string path = where + ".provisioning_profiles";
  if (!list.is_array()) return make_error(json_type_error(path, list, "an array"));
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::string item = fmt::format("{}[{}]", path, i);
    const Json& entry = list[i];
    if (!entry.is_object() || entry.size() != 1 || !(entry.contains("plist") || entry.contains("raw"))) {
      return make_error(item + ": expected {\"plist\": ...} or {\"raw\": \"<base64>\"}");
    }
    if (entry.contains("raw")) {
      if (!entry["raw"].is_string())
        return make_error(json_type_error(item + ".raw", entry["raw"], "a string"));
      auto bytes = decode_base64(entry["raw"].get_ref<const std::string&>());
      if (!bytes) return make_error(item + ".raw: " + bytes.error());
      blobs.push_back(std::move(bytes).value());
      continue;
    }
    auto plist = plist_from_json(entry["plist"], item + ".plist");
    if (!plist) return make_error(plist.error());
    blobs.push_back(kProfileHead + plist.value().to_xml() + kProfileTail);
  }
  return blobs;
}

// Synthetic user apps, for listings large enough to page.
void add_generated_apps(PlistValue& apps, int count) {
  for (int i = 1; i <= count; ++i) {
    std::string bundle_id = fmt::format("com.example.generated{:05}", i);
    PlistValue info = PlistValue::dictionary();
    info.set("CFBundleIdentifier", bundle_id);
    info.set("CFBundleDisplayName", fmt::format("Generated App {:05}", i));
    info.set("CFBundleName", fmt::format("Generated{:05}", i));
    info.set("CFBundleShortVersionString", fmt::format("1.{}", i % 10));
    info.set("CFBundleVersion", fmt::format("{}", 100 + i));
    info.set("Path",
             fmt::format("/private/var/containers/Bundle/Application/{:08X}-0000-4000-8000-000000000000/"
                         "Generated{:05}.app",
                         i, i));
    info.set("ApplicationType", "User");
    PlistValue entitlements = PlistValue::dictionary();
    entitlements.set("get-task-allow", plist_new_bool(i % 2 == 0 ? 1 : 0));
    info.set("Entitlements", entitlements);
    apps.set(bundle_id.c_str(), info.release());
  }
}

Result<FakeDevice> read_device(const Json& object, const std::string& where) {
  FakeDevice device;
  if (!object.is_object()) return make_error(json_type_error(where, object, "an object"));
  auto known = only_known_members(
      object, where,
      {"udid", "device_id", "connection", "network_address", "paired", "pair_record_format", "values",
       "public_values", "apps", "generate_apps", "provisioning_profiles", "config_profiles",
       "config_profiles_format", "faults", "inspector"});
  if (!known) return make_error(known.error());

  if (!object.contains("udid") || !object["udid"].is_string() || object["udid"].get<std::string>().empty()) {
    return make_error(where + ".udid: expected a non-empty string");
  }
  device.udid = object["udid"].get<std::string>();
  const Json* id = object.contains("device_id") ? &object["device_id"] : nullptr;
  if (!id || !id->is_number_integer() || id->get<std::int64_t>() < 1 ||
      id->get<std::int64_t>() > UINT32_MAX) {
    return make_error(where + ".device_id: expected an integer from 1 to 4294967295");
  }
  device.device_id = static_cast<std::uint32_t>(id->get<std::int64_t>());

  if (object.contains("connection")) {
    if (!object["connection"].is_string() || object["connection"].get<std::string>().empty()) {
      return make_error(where + ".connection: expected a non-empty string");
    }
    device.connection = object["connection"].get<std::string>();
  }
  if (object.contains("network_address")) {
    if (!object["network_address"].is_string()) {
      return make_error(json_type_error(where + ".network_address", object["network_address"], "a string"));
    }
    device.network_address = object["network_address"].get<std::string>();
    unsigned char buffer[16];
    if (inet_pton(AF_INET, device.network_address.c_str(), buffer) != 1 &&
        inet_pton(AF_INET6, device.network_address.c_str(), buffer) != 1) {
      return make_error(where + ".network_address: not an IPv4 or IPv6 address: " + device.network_address);
    }
  }
  if (device.connection == "Network" && device.network_address.empty()) {
    return make_error(where + ".network_address: required for a Network connection");
  }

  auto paired = boolean(object, "paired", where, true);
  if (!paired) return make_error(paired.error());
  device.paired = paired.value();
  auto pair_format = choice(object, "pair_record_format", where, {"xml", "binary"});
  if (!pair_format) return make_error(pair_format.error());
  device.pair_record_binary = pair_format.value() == "binary";

  auto values = dictionary(object, "values", where);
  if (!values) return make_error(values.error());
  device.values = std::move(values).value();
  if (!plist_dict_get_item(device.values.get(), "UniqueDeviceID"))
    device.values.set("UniqueDeviceID", device.udid);

  device.public_values = kDefaultPublicValues;
  if (object.contains("public_values")) {
    const Json& keys = object["public_values"];
    device.public_values.clear();
    for (const auto& key : keys) {
      if (!key.is_string()) break;
      device.public_values.push_back(key.get<std::string>());
    }
    if (!keys.is_array() || device.public_values.size() != keys.size()) {
      return make_error(where + ".public_values: expected an array of strings");
    }
  }

  auto apps = dictionary(object, "apps", where);
  if (!apps) return make_error(apps.error());
  device.apps = std::move(apps).value();
  if (object.contains("generate_apps")) {
    const Json& count = object["generate_apps"];
    if (!count.is_number_integer() || count.get<std::int64_t>() < 0 ||
        count.get<std::int64_t>() > kMaxGeneratedApps) {
      return make_error(
          fmt::format("{}.generate_apps: expected an integer from 0 to {}", where, kMaxGeneratedApps));
    }
    add_generated_apps(device.apps, static_cast<int>(count.get<std::int64_t>()));
  }

  auto profiles = read_profiles(object, where);
  if (!profiles) return make_error(profiles.error());
  device.provisioning_profiles = std::move(profiles).value();

  if (object.contains("config_profiles")) {
    auto config = dictionary(object, "config_profiles", where);
    if (!config) return make_error(config.error());
    device.config_profiles = std::move(config).value();
  } else {
    device.config_profiles = PlistValue::dictionary();
    device.config_profiles.set("OrderedIdentifiers", plist_new_array());
    device.config_profiles.set("ProfileManifest", plist_new_dict());
    device.config_profiles.set("ProfileMetadata", plist_new_dict());
    device.config_profiles.set("Status", "Acknowledged");
  }
  auto config_format = choice(object, "config_profiles_format", where, {"xml", "binary"});
  if (!config_format) return make_error(config_format.error());
  device.config_profiles_binary = config_format.value() == "binary";

  if (object.contains("faults")) {
    auto faults = read_faults(object["faults"], where + ".faults");
    if (!faults) return make_error(faults.error());
    device.faults = std::move(faults).value();
  }
  if (object.contains("inspector")) {
    auto inspector = read_fake_inspector(object["inspector"], where + ".inspector");
    if (!inspector) return make_error(inspector.error());
    device.inspector = std::move(inspector).value();
  }
  return device;
}

}  // namespace

Result<FakeScenario> read_fake_scenario(const Json& json) {
  FakeScenario scenario;
  if (!json.is_object()) return make_error(json_type_error("scenario", json, "an object"));
  auto known = only_known_members(json, "scenario", {"devices", "mux_faults"});
  if (!known) return make_error(known.error());
  if (json.contains("devices")) {
    const Json& devices = json["devices"];
    if (!devices.is_array()) return make_error(json_type_error("devices", devices, "an array"));
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      std::string where = fmt::format("devices[{}]", i);
      auto device = read_device(devices[i], where);
      if (!device) return make_error(device.error());
      if (!ids.insert(device.value().device_id).second) return make_error(where + ".device_id: used twice");
      scenario.devices.push_back(std::move(device).value());
    }
  }
  if (json.contains("mux_faults")) {
    const Json& faults = json["mux_faults"];
    if (!faults.is_object()) return make_error(json_type_error("mux_faults", faults, "an object"));
    auto members = only_known_members(faults, "mux_faults", {"list_devices"});
    if (!members) return make_error(members.error());
    auto list = choice(faults, "list_devices", "mux_faults", {"error", "stall", "oversized_length"});
    if (!list) return make_error(list.error());
    scenario.list_devices_fault = list.value();
  }
  return scenario;
}

}  // namespace tessavo::fakes
