#pragma once
// Byte layouts of the two framings the fake speaks: the multiplexer's 16-byte header (four little-endian
// 32-bit words) and the 4-byte big-endian length that lockdown and the services put before each plist.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::fakes {

constexpr std::size_t kMuxHeaderSize = 16;
constexpr std::uint32_t kMuxVersion = 1;
constexpr std::uint32_t kMuxPlistMessage = 8;
// Larger announced lengths end the connection: no real message comes near it.
constexpr std::uint32_t kMaxFrameLength = 64u * 1024 * 1024;
// What the oversized-length faults announce.
constexpr std::uint32_t kOversizedLength = 0x80000000u;

struct MuxHeader {
  std::uint32_t length = 0;  // including the header
  std::uint32_t version = kMuxVersion;
  std::uint32_t message = kMuxPlistMessage;
  std::uint32_t tag = 0;
};

std::string encode_mux_header(const MuxHeader& header);
// `bytes` must hold kMuxHeaderSize bytes.
MuxHeader decode_mux_header(std::string_view bytes);
// A plist message with its header.
std::string encode_mux_message(std::uint32_t tag, std::string_view plist);

std::string encode_be32(std::uint32_t value);
// `bytes` must hold 4 bytes.
std::uint32_t decode_be32(std::string_view bytes);
std::string encode_length_frame(std::string_view plist);

// The multiplexer carries port numbers in network byte order inside a little-endian integer:
// 62078 is sent as 32498.
constexpr std::uint16_t swap_port(std::uint64_t value) {
  return static_cast<std::uint16_t>(((value & 0xFF) << 8) | ((value >> 8) & 0xFF));
}

// A network device's address as the multiplexer lists it: a BSD sockaddr as bytes (byte 0 its length,
// byte 1 the family: 0x02 IPv4, 0x1E IPv6 as macOS numbers it; bytes 2-3 the port in network order; the
// IPv4 address at offset 4, the IPv6 address at offset 8). Nothing when the text is not an IP address.
std::optional<std::string> encode_sockaddr(const std::string& address, std::uint16_t port);

}  // namespace tessavo::fakes
