#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "tests/fakes/ios_device/device_ports.hpp"
#include "tests/fakes/ios_device/pair_credentials.hpp"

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
