#include <memory>
#include <mutex>
#include <string>

#include "tests/fakes/ios_device/page_socket.hpp"
#include "tests/fakes/ios_device/plist_value.hpp"
#include "tests/fakes/ios_device/tunnel_services.hpp"

namespace tessavo::fakes {
namespace {

constexpr const char* kConnectionKey = "WIRConnectionIdentifierKey";
constexpr const char* kApplicationKey = "WIRApplicationIdentifierKey";
constexpr const char* kPageKey = "WIRPageIdentifierKey";
constexpr const char* kSocketDataKey = "WIRSocketDataKey";

std::string text_of(plist_t value) {
  switch (plist_get_node_type(value)) {
    case PLIST_STRING: {
      char* member = nullptr;
      plist_get_string_val(value, &member);
      std::string text = member ? member : "";
      std::free(member);
      return text;
    }
    case PLIST_UINT: {
      std::uint64_t number = 0;
      plist_get_uint_val(value, &number);
      return std::to_string(number);
    }
    case PLIST_BOOLEAN: {
      std::uint8_t flag = 0;
      plist_get_bool_val(value, &flag);
      return flag ? "true" : "false";
    }
    case PLIST_DATA: {
      std::uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(value, &length);
      return bytes ? std::string(bytes, length) : std::string();
    }
    default:
      return "";
  }
}

// "key=value,..." in the dictionary's order; `all_kinds` false: texts only, other values left empty.
std::string dictionary_text(plist_t dict, bool all_kinds) {
  std::string text;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(dict, &iterator);
  // Each pass takes one member; the dictionary's size bounds the passes.
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(dict, iterator, &key, &value);
    if (!key) break;
    if (!text.empty()) text += ",";
    text += key;
    text += "=";
    if (all_kinds || plist_get_node_type(value) == PLIST_STRING) text += text_of(value);
    std::free(key);
  }
  std::free(iterator);
  return text;
}

PlistValue checkin_reply(const char* request) {
  PlistValue reply = PlistValue::dictionary();
  if (request) reply.set("Request", request);
  return reply;
}

// The two replies of the check-in, shaped by the scenario's "web_inspector" switch.
bool answer_checkin(Connection& connection, const std::string& fault) {
  PlistValue first = checkin_reply(fault == "first_reply_start_service" ? "StartService"
                                   : fault == "first_reply_no_request"  ? nullptr
                                                                        : "RSDCheckin");
  if (fault == "first_reply_no_request") first.set("Status", "OK");
  if (fault == "checkin_error") first.set("Error", "ServiceProhibited");
  PlistValue second = checkin_reply(fault == "second_reply_other" ? "RSDCheckin" : "StartService");
  return write_length_frame(connection, first.to_xml()) == IoStatus::ok &&
         write_length_frame(connection, second.to_xml()) == IoStatus::ok;
}

// The Web Inspector side of one connection after the check-in. Its frames go out from the serving
// thread and, for a browser page, from the page's thread: one writer at a time.
class InspectorSession {
 public:
  InspectorSession(Connection& connection, const FakeInspector& inspector)
      : connection_(connection), inspector_(inspector) {}
  // The page's thread ends before the connection's writer goes.
  ~InspectorSession() { page_.reset(); }

  // Answers one message; false when the host can no longer be written to.
  bool answer(const std::string& selector, plist_t argument) {
    if (selector == "_rpc_reportIdentifier:") {
      return send("_rpc_reportCurrentState:", PlistValue::dictionary());
    }
    if (selector == "_rpc_getConnectedApplications:") {
      if (inspector_.silent.count("application_list")) return true;
      PlistValue reply = PlistValue::dictionary();
      if (!inspector_.applications.empty()) reply.set("WIRApplicationDictionaryKey", inspector_.applications);
      return send("_rpc_reportConnectedApplicationList:", std::move(reply));
    }
    const std::string application = string_member(argument, kApplicationKey).value_or("");
    if (selector == "_rpc_forwardGetListing:") {
      if (inspector_.silent.count(application)) return true;
      return send_listing(application);
    }
    if (selector == "_rpc_forwardSocketSetup:") return open_page(application, argument);
    if (selector == "_rpc_forwardSocketData:") {
      plist_t data = argument ? plist_dict_get_item(argument, kSocketDataKey) : nullptr;
      return page_message(data ? text_of(data) : std::string());
    }
    if (selector == "_rpc_forwardDidClose:") page_.reset();
    return true;
  }

 private:
  bool send(const std::string& selector, PlistValue argument) {
    PlistValue message = PlistValue::dictionary();
    message.set("__selector", selector);
    message.set("__argument", plist_copy(argument.get()));
    return send_body(message.to_binary());
  }

  bool send_body(const std::string& body) {
    std::lock_guard<std::mutex> hold(write_mutex_);
    return write_length_frame(connection_, body) == IoStatus::ok;
  }

  bool send_listing(const std::string& application) {
    PlistValue reply = PlistValue::dictionary();
    reply.set(kApplicationKey, application);
    auto listing = inspector_.listings.find(application);
    if (listing != inspector_.listings.end()) reply.set("WIRListingKey", listing->second);
    return send("_rpc_applicationSentListing:", std::move(reply));
  }

  bool open_page(const std::string& application, plist_t argument) {
    connection_id_ = string_member(argument, kConnectionKey).value_or("");
    application_ = application;
    page_id_ = uint_member(argument, kPageKey).value_or(0);
    if (inspector_.page_socket.rfind("ws://", 0) == 0) {
      auto page = PageSocket::open(inspector_.page_socket,
                                   [this](std::string text) { send_page_data(std::move(text)); });
      // A page that cannot be reached sends nothing, as a page that went away.
      if (page) page_ = std::move(page).value();
    }
    return send_listing(application);
  }

  bool send_page_data(std::string bytes) {
    PlistValue argument = PlistValue::dictionary();
    argument.set(kConnectionKey, connection_id_);
    argument.set(kApplicationKey, application_);
    argument.set(kPageKey, plist_new_uint(page_id_));
    argument.set("WIRMessageDataKey", plist_new_data(bytes.data(), bytes.size()));
    return send("_rpc_applicationSentData:", std::move(argument));
  }

  bool page_message(std::string text) {
    if (inspector_.page_socket == "echo") return send_page_data(std::move(text));
    if (inspector_.page_socket == "script") {
      auto bodies = inspector_.script.find(text);
      if (bodies == inspector_.script.end()) return true;
      for (const PlistValue& body : bodies->second) {
        if (!send_body(body.to_binary())) return false;
      }
      return true;
    }
    if (page_) page_->send(std::move(text));
    return true;
  }

  Connection& connection_;
  const FakeInspector& inspector_;
  std::mutex write_mutex_;
  std::string connection_id_;
  std::string application_;
  std::uint64_t page_id_ = 0;
  std::unique_ptr<PageSocket> page_;
};

bool addresses_a_page(const std::string& selector) {
  return selector == "_rpc_forwardGetListing:" || selector == "_rpc_forwardSocketSetup:" ||
         selector == "_rpc_forwardSocketData:" || selector == "_rpc_forwardDidClose:";
}

}  // namespace

void serve_web_inspector_shim(Connection& connection, FakeState& state, const FakeDevice& device) {
  std::string body;
  if (read_length_frame(connection, body) != IoStatus::ok) return;
  auto request = PlistValue::parse(body);
  if (!request || request->type() != PLIST_DICT) return;
  state.log({kWebInspectorShimService, string_member(request->get(), "Request").value_or(""),
             string_member(request->get(), "Label").value_or(""), device.udid,
             dictionary_text(request->get(), false)});
  if (device.faults.stall == "checkin") return static_cast<void>(connection.stall());
  if (!answer_checkin(connection, device.faults.web_inspector)) return;
  // Web Inspector frames from here on, each logged with its selector and, in the detail, the connection
  // identifier; for a message that addresses a page, every member of the argument ("key=value,...").
  InspectorSession session(connection, device.inspector);
  for (;;) {
    if (read_length_frame(connection, body) != IoStatus::ok) return;
    auto message = PlistValue::parse(body);
    if (!message || message->type() != PLIST_DICT) return;
    plist_t argument = plist_dict_get_item(message->get(), "__argument");
    if (argument && plist_get_node_type(argument) != PLIST_DICT) argument = nullptr;
    const std::string selector = string_member(message->get(), "__selector").value_or("");
    std::string detail;
    if (argument) {
      detail = addresses_a_page(selector) ? dictionary_text(argument, true)
                                          : string_member(argument, kConnectionKey).value_or("");
    }
    state.log({kWebInspectorShimService, selector, "", device.udid, detail});
    if (!session.answer(selector, argument)) return;
  }
}

}  // namespace tessavo::fakes
