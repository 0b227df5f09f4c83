#pragma once
// Web Inspector messages without sockets: the argument dictionaries we send, the frame around a
// message (4-byte big-endian length, binary property list), reading a received body, and the
// debug dump of a received message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios::webinspector {

// The page a forwarded DevTools message is for, and who sends it.
struct WirPageAddress {
  std::string application_id;
  std::string connection_id;
  std::uint64_t page_id = 0;
  std::string sender_id;
};

// Argument dictionaries, members in the order the device's own clients write them.
Plist report_identifier_argument(std::string_view connection_id);
Plist get_connected_applications_argument(std::string_view connection_id);
Plist forward_get_listing_argument(std::string_view connection_id, std::string_view application_id);
Plist forward_socket_setup_argument(const WirPageAddress& page);
Plist forward_socket_data_argument(const WirPageAddress& page, std::string_view data);
Plist forward_did_close_argument(const WirPageAddress& page);

// {"__selector": selector, "__argument": argument} as a binary property list behind its length.
// Fails with the property-list writer's text.
Result<std::string> encode_wir_frame(std::string_view selector, Plist argument);

// The argument dictionary of a received message. It stays inside the message it came in: libplist
// 2.2 copies a string holding a NUL byte short while keeping its length, so copying it out would
// leave a string that reads past its end.
class WirArgument {
 public:
  // An empty dictionary.
  WirArgument();
  // `dict` lies inside `message`.
  WirArgument(Plist message, plist_t dict) : owner_(std::move(message)), dict_(dict) {}
  plist_t get() const { return dict_; }

 private:
  Plist owner_;
  plist_t dict_;
};

struct WirMessage {
  std::string selector;  // empty when the message has none, or not as text
  WirArgument argument;  // an empty dictionary when the message has none, or not as a dictionary
};

// One received body (binary or XML). Fails with the property-list reader's text, or with
// "message was not a dictionary".
Result<WirMessage> decode_wir_body(std::string_view body);

// What a page sent its debugger: the data of an _rpc_applicationSentData: message; none for any
// other message, or for one whose WIRMessageDataKey is not data.
std::optional<std::string> page_sent_data(const WirMessage& message);

// "<- selector" and one line "     key = value" per argument member, each ending with a line break.
std::string wir_debug_dump(const WirMessage& message);
// Whether received messages are dumped: VQZ_IOS_DEBUG is present, with any value. Read each time,
// so setting or clearing it takes effect on the next message.
bool wir_debug_enabled();

}  // namespace tessavo::ios::webinspector
