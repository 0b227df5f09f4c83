#include <string>

#include "tests/fakes/ios_device/plist_value.hpp"
#include "tests/fakes/ios_device/tunnel_services.hpp"

namespace tessavo::fakes {
namespace {

// "key=value,..." in the dictionary's order, texts only: enough to check what a request held and how.
std::string dictionary_text(plist_t dict) {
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
    if (plist_get_node_type(value) == PLIST_STRING) {
      char* member = nullptr;
      plist_get_string_val(value, &member);
      text += member ? member : "";
      std::free(member);
    }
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

}  // namespace

void serve_web_inspector_shim(Connection& connection, FakeState& state, const FakeDevice& device) {
  std::string body;
  if (read_length_frame(connection, body) != IoStatus::ok) return;
  auto request = PlistValue::parse(body);
  if (!request || request->type() != PLIST_DICT) return;
  state.log({kWebInspectorShimService, string_member(request->get(), "Request").value_or(""),
             string_member(request->get(), "Label").value_or(""), device.udid,
             dictionary_text(request->get())});
  if (device.faults.stall == "checkin") return static_cast<void>(connection.stall());
  if (!answer_checkin(connection, device.faults.web_inspector)) return;
  // Web Inspector frames from here on; each is logged with its selector and connection identifier.
  for (;;) {
    if (read_length_frame(connection, body) != IoStatus::ok) return;
    auto message = PlistValue::parse(body);
    if (!message || message->type() != PLIST_DICT) return;
    plist_t argument = plist_dict_get_item(message->get(), "__argument");
    state.log(
        {kWebInspectorShimService, string_member(message->get(), "__selector").value_or(""), "", device.udid,
         argument ? string_member(argument, "WIRConnectionIdentifierKey").value_or("") : std::string()});
  }
}

}  // namespace tessavo::fakes
