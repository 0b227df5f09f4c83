#pragma once
// What a device's discovery endpoint sends, built for tests: its handshake message and the frames
// that carry it.
#include <string>

#include "ios/rsd/http2_frames.hpp"
#include "ios/rsd/rsd_handshake.hpp"
#include "ios/rsd/xpc_codec.hpp"

namespace tessavo::ios::rsd::testing {

inline XpcValue web_inspector_entry(const char* port) {
  return XpcDictionary{
      {"Entitlement", std::string("com.apple.private.webinspector.proxy")},
      {"Port", std::string(port)},
      {"Properties",
       XpcDictionary{{"UsesRemoteXPC", false},
                     {"Features", XpcArray{std::string("a"), std::uint64_t{5}, std::string("b")}},
                     {"ServiceVersion", std::int64_t{2}}}},
  };
}

// A handshake message with every member; `drop` names one to leave out.
inline XpcValue handshake_message(XpcValue services, const char* drop = "") {
  XpcDictionary message;
  const auto add = [&](const char* key, XpcValue value) {
    if (std::string(drop) != key) message.push_back({key, std::move(value)});
  };
  add("MessageType", std::string("Handshake"));
  add("MessagingProtocolVersion", std::uint64_t{6});
  add("Services", std::move(services));
  add("UUID", XpcUuid{{1, 2, 3}});
  add("Properties", XpcDictionary{{"UniqueDeviceID", std::string("00008110-000A")}});
  return message;
}

inline XpcValue one_service() {
  return XpcDictionary{{"com.apple.webinspector.shim.remote", web_inspector_entry("58001")}};
}

// The device's side of the opening: settings, an empty reply on each stream, then the message.
inline std::string device_answer(const XpcValue& message) {
  std::string out = http2_settings(
      {{http2_setting::kMaxConcurrentStreams, 100}, {http2_setting::kInitialWindowSize, 1048576}});
  out += http2_window_update(0, 983041);
  out += http2_data(kRootStream, encode_xpc_message({xpc_flags::kAlwaysSet, 0, XpcValue(XpcDictionary{})}));
  out += http2_data(kReplyStream, encode_xpc_message({xpc_flags::kAlwaysSet, 0, std::nullopt}));
  out += http2_data(kRootStream,
                    encode_xpc_message({xpc_flags::kAlwaysSet | xpc_flags::kDataPresent, 1, message}));
  return out;
}

}  // namespace tessavo::ios::rsd::testing
