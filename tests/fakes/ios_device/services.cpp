#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/fakes/ios_device/device_ports.hpp"

namespace tessavo::fakes {
namespace {

// Apps per BrowsingProgress message.
constexpr std::size_t kBrowsePage = 10;

// Bytes that neither libplist nor any other reader takes for a property list.
const std::string kGarbage("\x00\x01 this is not a property list \xff\xfe", 33);

// The messages one request gets, each framed on its own.
using ServiceReply = std::vector<std::string>;

std::vector<std::string> string_array(plist_t dict, const char* key) {
  std::vector<std::string> out;
  plist_t array = dict && plist_get_node_type(dict) == PLIST_DICT ? plist_dict_get_item(dict, key) : nullptr;
  if (!array || plist_get_node_type(array) != PLIST_ARRAY) return out;
  for (std::uint32_t i = 0; i < plist_array_get_size(array); ++i) {
    plist_t item = plist_array_get_item(array, i);
    if (plist_get_node_type(item) != PLIST_STRING) continue;
    char* text = nullptr;
    plist_get_string_val(item, &text);
    out.emplace_back(text ? text : "");
    std::free(text);
  }
  return out;
}

struct AppQuery {
  std::string application_type = "Any";
  std::vector<std::string> bundle_ids;
  std::vector<std::string> attributes;  // empty: all

  explicit AppQuery(plist_t request) {
    plist_t options = plist_dict_get_item(request, "ClientOptions");
    if (!options || plist_get_node_type(options) != PLIST_DICT) return;
    application_type = string_member(options, "ApplicationType").value_or("Any");
    bundle_ids = string_array(options, "BundleIDs");
    attributes = string_array(options, "ReturnAttributes");
  }

  bool wants(const std::string& bundle_id, plist_t info) const {
    if (!bundle_ids.empty() &&
        std::find(bundle_ids.begin(), bundle_ids.end(), bundle_id) == bundle_ids.end()) {
      return false;
    }
    std::string type = string_member(info, "ApplicationType").value_or("User");
    return application_type == "Any" || application_type == type;
  }

  PlistValue shape(plist_t info) const {
    if (attributes.empty() || plist_get_node_type(info) != PLIST_DICT) return PlistValue(plist_copy(info));
    PlistValue shaped = PlistValue::dictionary();
    for (const auto& key : attributes) {
      if (plist_t value = plist_dict_get_item(info, key.c_str())) shaped.set(key.c_str(), plist_copy(value));
    }
    return shaped;
  }
};

// The apps a query selects, in the scenario's order.
std::vector<std::pair<std::string, PlistValue>> select_apps(const FakeDevice& device, const AppQuery& query) {
  std::vector<std::pair<std::string, PlistValue>> selected;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(device.apps.get(), &iterator);
  for (;;) {
    char* key = nullptr;
    plist_t info = nullptr;
    plist_dict_next_item(device.apps.get(), iterator, &key, &info);
    if (!key) break;
    std::string bundle_id = key;
    std::free(key);
    if (query.wants(bundle_id, info)) selected.emplace_back(bundle_id, query.shape(info));
  }
  std::free(iterator);
  return selected;
}

ServiceReply installation_proxy(const FakeDevice& device, const std::string& command, plist_t request) {
  AppQuery query(request);
  auto apps = select_apps(device, query);
  PlistValue complete = PlistValue::dictionary();
  if (command == "Lookup") {
    const std::string& fault = device.faults.installation_proxy;
    if (fault != "lookup_result_missing") {
      PlistValue result(fault == "lookup_result_array" ? plist_new_array() : plist_new_dict());
      for (auto& [bundle_id, info] : apps) {
        if (fault == "lookup_result_array") {
          plist_array_append_item(result.get(), info.release());
        } else {
          result.set(bundle_id.c_str(), info.release());
        }
      }
      complete.set("LookupResult", result);
    }
    complete.set("Status", "Complete");
    return {complete.to_xml()};
  }
  if (command == "Browse") {
    ServiceReply reply;
    for (std::size_t start = 0; start < apps.size(); start += kBrowsePage) {
      std::size_t count = std::min(kBrowsePage, apps.size() - start);
      PlistValue list(plist_new_array());
      for (std::size_t i = start; i < start + count; ++i) {
        PlistValue& info = apps[i].second;
        if (info.type() == PLIST_DICT && !plist_dict_get_item(info.get(), "CFBundleIdentifier")) {
          info.set("CFBundleIdentifier", apps[i].first);
        }
        plist_array_append_item(list.get(), info.release());
      }
      PlistValue page = PlistValue::dictionary();
      page.set("CurrentAmount", plist_new_uint(count));
      page.set("CurrentIndex", plist_new_uint(start));
      page.set("CurrentList", list);
      page.set("Status", "BrowsingProgress");
      page.set("Total", plist_new_uint(apps.size()));
      reply.push_back(page.to_xml());
    }
    complete.set("Status", "Complete");
    reply.push_back(complete.to_xml());
    return reply;
  }
  complete.set("Error", "UnknownCommand");
  complete.set("Status", "Complete");
  return {complete.to_xml()};
}

ServiceReply misagent(const FakeDevice& device, const std::string& message_type, plist_t request) {
  PlistValue reply = PlistValue::dictionary();
  if (message_type != "CopyAll" && message_type != "Copy") {
    reply.set("Status", plist_new_uint(1));
    return {reply.to_xml()};
  }
  const std::string& fault = device.faults.misagent;
  // The scenario holds provisioning profiles only.
  bool provisioning = string_member(request, "ProfileType") == "Provisioning";
  if (fault != "payload_missing") {
    PlistValue payload(plist_new_array());
    if (provisioning) {
      for (const auto& blob : device.provisioning_profiles) {
        plist_array_append_item(payload.get(), plist_new_data(blob.data(), blob.size()));
      }
    }
    if (fault == "payload_non_data")
      plist_array_append_item(payload.get(), plist_new_string("not a profile"));
    reply.set("Payload", payload);
  }
  reply.set("Status", plist_new_uint(0));
  return {reply.to_xml()};
}

ServiceReply mcinstall(const FakeDevice& device, const std::string& request_type) {
  if (request_type != "GetProfileList") {
    PlistValue reply = PlistValue::dictionary();
    reply.set("Status", "Error");
    return {reply.to_xml()};
  }
  const std::string& fault = device.faults.mcinstall;
  if (fault == "garbage") return {kGarbage};
  PlistValue reply = device.config_profiles;
  if (fault == "not_dictionary") {
    PlistValue array(plist_new_array());
    plist_array_append_item(array.get(), reply.release());
    reply = std::move(array);
  }
  return {device.config_profiles_binary ? reply.to_binary() : reply.to_xml()};
}

std::string request_name(const std::string& service, plist_t request) {
  const char* key = service == "com.apple.misagent"           ? "MessageType"
                    : service == "com.apple.mobile.MCInstall" ? "RequestType"
                                                              : "Command";
  return string_member(request, key).value_or("");
}

}  // namespace

void serve_service(Connection& connection, FakeState& state, const FakeDevice& device,
                   const StartedService& service) {
  std::string tls_error;
  if (service.tls && connection.start_tls(state.tls_context(device), tls_error) != IoStatus::ok) return;
  if (service.name == kCoreDeviceProxyService) return serve_core_device_proxy(connection, state, device);
  for (;;) {
    std::string body;
    if (read_length_frame(connection, body) != IoStatus::ok) return;
    auto request = PlistValue::parse(body);
    if (!request || request->type() != PLIST_DICT) return;
    std::string name = request_name(service.name, request->get());
    state.log({service.name, name, "", device.udid, ""});

    ServiceReply reply;
    if (service.name == "com.apple.mobile.installation_proxy") {
      reply = installation_proxy(device, name, request->get());
    } else if (service.name == "com.apple.misagent") {
      reply = misagent(device, name, request->get());
    } else {
      reply = mcinstall(device, name);
    }
    if (device.faults.stall == "service_reply") return static_cast<void>(connection.stall());
    if (device.faults.oversized_length == "service") return send_oversized_length(connection, std::nullopt);
    for (const auto& message : reply) {
      if (write_length_frame(connection, message) != IoStatus::ok) return;
    }
  }
}

}  // namespace tessavo::fakes
