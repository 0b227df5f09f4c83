#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "tests/fakes/ios_device/device_ports.hpp"
#include "tests/fakes/ios_device/pair_credentials.hpp"
#include "tests/support/binary_plist.hpp"

namespace tessavo::fakes {
namespace {

constexpr std::array<std::string_view, 4> kServices = {"com.apple.mobile.installation_proxy",
                                                       "com.apple.misagent", "com.apple.mobile.MCInstall",
                                                       kCoreDeviceProxyService};

IoStatus answer(Connection& connection, const PlistValue& reply) {
  return write_length_frame(connection, reply.to_xml());
}

PlistValue visible_values(const FakeDevice& device, bool in_session) {
  PlistValue all = device.values;
  // Hosts read it to pair; it is the key behind the pair record's DeviceCertificate.
  if (!plist_dict_get_item(all.get(), "DevicePublicKey")) {
    const std::string& key = pair_credentials().device.public_key_pem;
    all.set("DevicePublicKey", plist_new_data(key.data(), key.size()));
  }
  if (in_session) return all;
  PlistValue shown = PlistValue::dictionary();
  for (const auto& key : device.public_values) {
    if (plist_t value = plist_dict_get_item(all.get(), key.c_str()))
      shown.set(key.c_str(), plist_copy(value));
  }
  return shown;
}

// Fills in a GetValue answer; the caller adds "Request".
void get_value(const FakeDevice& device, plist_t request, bool in_session, PlistValue& reply) {
  auto key = string_member(request, "Key");
  auto domain = string_member(request, "Domain");
  if (domain) reply.set("Domain", *domain);
  if (key) reply.set("Key", *key);
  // The fake keeps values only outside any domain.
  PlistValue shown = domain ? PlistValue::dictionary() : visible_values(device, in_session);
  if (!key) {
    reply.set("Value", shown);
    return;
  }
  if (plist_t value = plist_dict_get_item(shown.get(), key->c_str())) {
    reply.set("Value", plist_copy(value));
  } else {
    reply.set("Error", "MissingValue");
  }
}

// A GetValue answer in the binary form: the device's text values beside "Nested", levels that each
// refer twice to the next. A few hundred bytes that a reader copying every reference would expand to
// 2^24 objects.
std::string expanding_values_answer(const FakeDevice& device, bool in_session) {
  using namespace tessavo::testing;
  constexpr unsigned kRefWidth = 2;
  constexpr unsigned kLevels = 24;
  // The top dictionary and the value dictionary (objects 0 and 4) are written once their members are.
  std::vector<std::string> objects = {"", bplist_ascii("Request"), bplist_ascii("Value"),
                                      bplist_ascii("GetValue"), ""};
  objects[0] = bplist_dict({1, 2}, {3, 4}, kRefWidth);
  auto add = [&objects](std::string object) {
    objects.push_back(std::move(object));
    return objects.size() - 1;
  };
  std::vector<std::uint64_t> keys, values;
  const PlistValue shown = visible_values(device, in_session);
  for (const std::string& key : device.public_values) {
    auto text = string_member(shown.get(), key.c_str());
    if (!text) continue;
    keys.push_back(add(bplist_ascii(key)));
    values.push_back(add(bplist_ascii(*text)));
  }
  keys.push_back(add(bplist_ascii("Nested")));
  values.push_back(objects.size());
  for (std::string& level : bplist_shared_levels(objects.size(), kLevels, 2, kRefWidth))
    add(std::move(level));
  add(std::string(1, kBplistTrue));
  objects[4] = bplist_dict(keys, values, kRefWidth);
  return binary_plist(objects, kRefWidth);
}

// One lockdown connection; each handler answers one request and says whether to go on serving.
class Lockdown {
 public:
  Lockdown(Connection& connection, FakeState& state, const FakeDevice& device)
      : connection_(connection), state_(state), device_(device), faults_(device.faults) {}

  void serve() {
    bool more = true;
    while (more) {
      std::string body;
      if (read_length_frame(connection_, body) != IoStatus::ok) return;
      auto request = PlistValue::parse(body);
      if (!request || request->type() != PLIST_DICT) return;
      more = handle(request->get());
    }
  }

 private:
  bool handle(plist_t fields) {
    std::string name = string_member(fields, "Request").value_or("");
    std::string detail = name == "GetValue"       ? string_member(fields, "Key").value_or("")
                         : name == "StartService" ? string_member(fields, "Service").value_or("")
                                                  : "";
    state_.log({"lockdown", name, string_member(fields, "Label").value_or(""), device_.udid, detail});
    if (!answered_once_ && faults_.oversized_length == "lockdown") {
      send_oversized_length(connection_, std::nullopt);
      return false;
    }
    answered_once_ = true;

    PlistValue reply = PlistValue::dictionary();
    if (!name.empty()) reply.set("Request", name);
    auto error = faults_.lockdown_error.find(name);
    if (error != faults_.lockdown_error.end()) {
      if (name == "StartService") reply.set("Service", detail);
      reply.set("Error", error->second);
      return send(reply);
    }
    if (name == "QueryType") {
      reply.set("Type", "com.apple.mobile.lockdown");
    } else if (name == "GetValue") {
      if (faults_.stall == "lockdown_get_value") return stall();
      if (faults_.expanding_answer == "lockdown")
        return write_length_frame(connection_, expanding_values_answer(device_, session_active_)) ==
               IoStatus::ok;
      get_value(device_, fields, session_active_, reply);
    } else if (name == "StartSession") {
      return start_session(fields, reply);
    } else if (name == "StopSession") {
      return stop_session(reply);
    } else if (name == "StartService") {
      if (faults_.stall == "start_service") return stall();
      start_service(detail, reply);
    } else if (name == "ValidatePair") {
      if (!device_.paired) reply.set("Error", "InvalidHostID");
    } else if (name == "Pair") {
      // Nobody taps "Trust" on a fake device.
      reply.set("Error", "PairingDialogResponsePending");
    } else if (name == "Goodbye") {
      send(reply);
      return false;
    } else {
      reply.set("Error", name.empty() ? "MissingRequest" : "InvalidRequest");
    }
    return send(reply);
  }

  bool start_session(plist_t fields, PlistValue& reply) {
    if (faults_.stall == "start_session") return stall();
    if (!device_.paired || string_member(fields, "HostID") != pair_credentials().host_id) {
      reply.set("Error", "InvalidHostID");
      return send(reply);
    }
    bool tls = faults_.start_session.empty();
    if (tls || faults_.start_session == "ssl_false")
      reply.set("EnableSessionSSL", plist_new_bool(tls ? 1 : 0));
    reply.set("SessionID", random_uuid());
    if (!send(reply)) return false;
    session_active_ = true;
    if (!tls) return true;
    if (faults_.stall == "tls") return stall();
    std::string tls_error;
    return connection_.start_tls(state_.tls_context(device_), tls_error) == IoStatus::ok;
  }

  bool stop_session(PlistValue& reply) {
    if (!session_active_) {
      reply.set("Error", "SessionInactive");
      return send(reply);
    }
    session_active_ = false;
    if (!send(reply)) return false;
    if (connection_.tls_active()) connection_.expect_tls_end();
    return true;
  }

  void start_service(const std::string& service, PlistValue& reply) {
    reply.set("Service", service);
    if (!session_active_) {
      reply.set("Error", "SessionInactive");
      return;
    }
    if (std::find(kServices.begin(), kServices.end(), service) == kServices.end()) {
      reply.set("Error", "InvalidService");
      return;
    }
    bool tls = faults_.start_service != "no_service_ssl";
    std::uint16_t port = state_.start_service(device_, StartedService{service, tls});
    if (tls) reply.set("EnableServiceSSL", plist_new_bool(1));
    if (faults_.start_service == "port_not_uint") {
      reply.set("Port", fmt::format("{}", port));
    } else if (faults_.start_service != "no_port") {
      reply.set("Port", plist_new_uint(port));
    }
  }

  bool send(const PlistValue& reply) { return answer(connection_, reply) == IoStatus::ok; }

  bool stall() {
    connection_.stall();
    return false;
  }

  Connection& connection_;
  FakeState& state_;
  const FakeDevice& device_;
  const FakeDeviceFaults& faults_;
  bool session_active_ = false;
  bool answered_once_ = false;
};

}  // namespace

void serve_lockdown(Connection& connection, FakeState& state, const FakeDevice& device) {
  Lockdown(connection, state, device).serve();
}

}  // namespace tessavo::fakes
