#pragma once
// The client side of the device's remote service discovery, without sockets: the opening the
// device expects (HTTP/2 preface, settings, two RemoteXPC streams), the frames it answers with,
// and the service list read from its handshake message.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ios/rsd/http2_frames.hpp"
#include "ios/rsd/xpc_codec.hpp"
#include "ios/rsd/xpc_value.hpp"

namespace tessavo::ios::rsd {

// Stream 1 carries requests, stream 3 the device's replies.
inline constexpr std::uint32_t kRootStream = 1;
inline constexpr std::uint32_t kReplyStream = 3;
// The values the device's own clients announce.
inline constexpr std::uint32_t kMaxConcurrentStreams = 100;
inline constexpr std::uint32_t kInitialWindowSize = 1048576;
inline constexpr std::uint32_t kConnectionWindowIncrement = 983041;
// The handshake message lists the device's services: tens of KiB.
inline constexpr std::uint64_t kMaxDiscoveryMessage = 1u << 20;

struct RsdServiceProperties {
  std::optional<bool> uses_remote_xpc;
  std::vector<std::string> features;  // the text members only
  std::optional<std::int64_t> service_version;
};

struct RsdService {
  std::string name;
  std::string entitlement;
  std::string port;  // decimal text, as the device sends it
  RsdServiceProperties properties;
};

struct RsdPeer {
  std::vector<RsdService> services;  // in the device's order
  XpcValue messaging_protocol_version;
  XpcValue uuid;
  XpcDictionary properties;
};

// Reads the handshake message. Fails with "unexpected response from device: {}" and "missing
// Services dictionary in RSD handshake", "missing MessagingProtocolVersion in RSD handshake",
// "missing UUID in RSD handshake" or "missing Properties dictionary in RSD handshake".
Result<RsdPeer> rsd_peer_from_handshake(const XpcValue& message);
const RsdService* find_rsd_service(const RsdPeer& peer, std::string_view name);
// The service's port; none when the text is not a port number.
std::optional<std::uint16_t> rsd_service_port(const RsdService& service);

class RsdHandshake {
 public:
  // What the client sends before reading anything, as one piece.
  static std::string opening();

  // Takes bytes from the device. Fails on a frame or message that cannot be read and when the
  // device resets a stream or goes away; the handshake is then over.
  Status feed(std::string_view bytes);
  // Bytes to send in answer to what was fed (acknowledgements, window updates); empty when none.
  std::string take_output();
  // The device's handshake message, once it came: its first message with a non-empty dictionary.
  const std::optional<XpcValue>& reply() const { return reply_; }

 private:
  Status handle(const Http2Frame& frame);
  Status handle_data(const Http2Frame& frame);

  Http2FrameCutter cutter_;
  std::map<std::uint32_t, std::string> partial_messages_;  // by stream
  std::uint32_t unacknowledged_bytes_ = 0;
  std::string output_;
  std::optional<std::string> failure_;
  std::optional<XpcValue> reply_;
};

}  // namespace tessavo::ios::rsd
