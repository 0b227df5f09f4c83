#pragma once
// The handshake packets of the device's CoreDevice tunnel service, without sockets: the 8-byte
// magic "CDTunnel", a 2-byte big-endian length and that many bytes of JSON, in both directions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios::webinspector {

inline constexpr std::string_view kCdTunnelMagic = "CDTunnel";
inline constexpr std::size_t kCdTunnelHeaderSize = 10;
// What we ask for; the device answers with what it grants.
inline constexpr std::uint16_t kCdTunnelRequestedMtu = 16000;
inline constexpr std::uint16_t kCdTunnelDefaultMtu = 1500;
// The least MTU an IPv6 link may have; below it no TCP segment would fit.
inline constexpr std::uint16_t kCdTunnelMinimumMtu = 1280;
// The handshake reply is a handful of members.
inline constexpr int kCdTunnelJsonDepth = 8;

struct CdTunnelParameters {
  std::string client_address;  // ours, inside the tunnel
  std::uint16_t mtu = kCdTunnelDefaultMtu;
  std::string netmask;
  std::string server_address;  // the device's, inside the tunnel
  std::uint16_t server_rsd_port = 0;
};

// Magic, length and body; fails when the body does not fit the 2-byte length.
Result<std::string> encode_cdtunnel_packet(std::string_view json);
// {"type": "clientHandshakeRequest", "mtu": 16000} as a packet.
std::string cdtunnel_handshake_request();
// The body length a 10-byte header announces. Fails with "unexpected response from device: invalid
// CDTunnel magic in handshake response".
Result<std::uint16_t> parse_cdtunnel_header(std::string_view header);
// Reads the device's handshake reply. Fails with "unexpected response from device: {}" and "missing
// clientParameters in CDTunnel handshake response", "missing client address in CDTunnel handshake
// response", "missing serverAddress in CDTunnel handshake response", "missing serverRSDPort in
// CDTunnel handshake response" or a text saying the body is no JSON object.
Result<CdTunnelParameters> parse_cdtunnel_response(std::string_view json);

}  // namespace tessavo::ios::webinspector
