#pragma once
// One IPv6 packet carrying one TCP segment, read and written without any socket. Reading checks
// every length against the bytes present and the checksum against the pseudo-header; a packet that
// fails is dropped by the caller with the returned reason.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "ios/usertcp/ipv6_address.hpp"

namespace tessavo::ios::usertcp {

inline constexpr std::size_t kIpv6HeaderSize = 40;
inline constexpr std::size_t kTcpHeaderSize = 20;
inline constexpr std::uint8_t kNextHeaderTcp = 6;
inline constexpr std::uint8_t kDefaultHopLimit = 64;

namespace tcp_flag {
inline constexpr std::uint8_t kFin = 0x01;
inline constexpr std::uint8_t kSyn = 0x02;
inline constexpr std::uint8_t kRst = 0x04;
inline constexpr std::uint8_t kPsh = 0x08;
inline constexpr std::uint8_t kAck = 0x10;
inline constexpr std::uint8_t kUrg = 0x20;
}  // namespace tcp_flag

struct TcpSegment {
  std::uint16_t source_port = 0;
  std::uint16_t destination_port = 0;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint8_t flags = 0;
  std::uint16_t window = 0;
  std::optional<std::uint16_t> mss;       // the only option read or written
  std::span<const std::uint8_t> payload;  // a view into the packet it was read from

  bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
  // Sequence space taken: the payload, plus one each for SYN and FIN.
  std::uint32_t sequence_length() const {
    return static_cast<std::uint32_t>(payload.size()) + (has(tcp_flag::kSyn) ? 1 : 0) +
           (has(tcp_flag::kFin) ? 1 : 0);
  }
};

struct TcpPacket {
  Ipv6Address source{};
  Ipv6Address destination{};
  TcpSegment segment;
};

// A whole IPv6 packet (exactly one, no trailing bytes) whose next header is TCP. No extension
// headers: the tunnel peer sends none, and a fragment could not be reassembled anyway.
Result<TcpPacket> parse_tcp_packet(std::span<const std::uint8_t> packet);

// The segment part alone; `source`/`destination` feed the pseudo-header of the checksum.
Result<TcpSegment> parse_tcp_segment(const Ipv6Address& source, const Ipv6Address& destination,
                                     std::span<const std::uint8_t> bytes);

// IPv6 header, TCP header (with the MSS option when set) and payload, checksum filled in.
std::vector<std::uint8_t> build_tcp_packet(const Ipv6Address& source, const Ipv6Address& destination,
                                           const TcpSegment& segment);

}  // namespace tessavo::ios::usertcp
