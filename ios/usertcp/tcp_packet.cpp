#include "ios/usertcp/tcp_packet.hpp"

#include <algorithm>
#include <string>

#include "ios/usertcp/checksum.hpp"

namespace tessavo::ios::usertcp {

namespace {

constexpr std::uint8_t kOptionEnd = 0;
constexpr std::uint8_t kOptionNop = 1;
constexpr std::uint8_t kOptionMss = 2;
constexpr std::size_t kMssOptionSize = 4;
constexpr std::size_t kMaxIpPayload = 0xffff;

std::uint16_t read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

void write16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value);
}

void write32(std::uint8_t* out, std::uint32_t value) {
  write16(out, static_cast<std::uint16_t>(value >> 16));
  write16(out + 2, static_cast<std::uint16_t>(value));
}

Error dropped(std::string reason) {
  return make_error(std::move(reason));
}

// Options sit between the fixed header and the payload; each but END and NOP carries its own
// length, which must stay inside the option area.
Result<std::optional<std::uint16_t>> read_options(std::span<const std::uint8_t> options) {
  std::optional<std::uint16_t> mss;
  std::size_t at = 0;
  while (at < options.size()) {
    const std::uint8_t kind = options[at];
    if (kind == kOptionEnd) break;
    if (kind == kOptionNop) {
      ++at;
      continue;
    }
    if (at + 1 >= options.size()) return dropped("TCP option " + std::to_string(kind) + " has no length");
    const std::size_t length = options[at + 1];
    if (length < 2 || at + length > options.size()) {
      return dropped("TCP option " + std::to_string(kind) + " has a bad length " + std::to_string(length));
    }
    if (kind == kOptionMss) {
      if (length != kMssOptionSize) return dropped("TCP MSS option has length " + std::to_string(length));
      mss = read16(options, at + 2);
    }
    at += length;
  }
  return mss;
}

}  // namespace

Result<TcpSegment> parse_tcp_segment(const Ipv6Address& source, const Ipv6Address& destination,
                                     std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTcpHeaderSize) {
    return dropped("TCP segment of " + std::to_string(bytes.size()) + " bytes is shorter than its header");
  }
  const std::size_t header_size = static_cast<std::size_t>(bytes[12] >> 4) * 4;
  if (header_size < kTcpHeaderSize || header_size > bytes.size()) {
    return dropped("TCP data offset " + std::to_string(header_size) + " does not fit a segment of " +
                   std::to_string(bytes.size()) + " bytes");
  }
  if (tcp_checksum(source, destination, bytes) != 0) return dropped("TCP checksum mismatch");
  auto mss = read_options(bytes.subspan(kTcpHeaderSize, header_size - kTcpHeaderSize));
  if (!mss.ok()) return make_error(mss.error());
  TcpSegment segment;
  segment.source_port = read16(bytes, 0);
  segment.destination_port = read16(bytes, 2);
  segment.seq = read32(bytes, 4);
  segment.ack = read32(bytes, 8);
  segment.flags = bytes[13] & 0x3f;
  segment.window = read16(bytes, 14);
  segment.mss = mss.value();
  segment.payload = bytes.subspan(header_size);
  return segment;
}

Result<TcpPacket> parse_tcp_packet(std::span<const std::uint8_t> packet) {
  if (packet.size() < kIpv6HeaderSize) {
    return dropped("packet of " + std::to_string(packet.size()) + " bytes is shorter than an IPv6 header");
  }
  const int version = packet[0] >> 4;
  if (version != 6) return dropped("IP version " + std::to_string(version) + " is not 6");
  const std::size_t payload_length = read16(packet, 4);
  if (kIpv6HeaderSize + payload_length != packet.size()) {
    return dropped("IPv6 payload length " + std::to_string(payload_length) + " does not match a packet of " +
                   std::to_string(packet.size()) + " bytes");
  }
  const std::uint8_t next_header = packet[6];
  if (next_header != kNextHeaderTcp) {
    return dropped("IPv6 next header " + std::to_string(next_header) + " is not TCP");
  }
  TcpPacket result;
  std::copy_n(packet.begin() + 8, 16, result.source.begin());
  std::copy_n(packet.begin() + 24, 16, result.destination.begin());
  auto segment = parse_tcp_segment(result.source, result.destination, packet.subspan(kIpv6HeaderSize));
  if (!segment.ok()) return make_error(segment.error());
  result.segment = segment.value();
  return result;
}

std::vector<std::uint8_t> build_tcp_packet(const Ipv6Address& source, const Ipv6Address& destination,
                                           const TcpSegment& segment) {
  const std::size_t header_size = kTcpHeaderSize + (segment.mss ? kMssOptionSize : 0);
  const std::size_t payload_size = std::min(segment.payload.size(), kMaxIpPayload - header_size);
  const std::size_t tcp_size = header_size + payload_size;
  std::vector<std::uint8_t> packet(kIpv6HeaderSize + tcp_size, 0);
  std::uint8_t* ip = packet.data();
  ip[0] = 0x60;
  write16(ip + 4, static_cast<std::uint16_t>(tcp_size));
  ip[6] = kNextHeaderTcp;
  ip[7] = kDefaultHopLimit;
  std::copy(source.begin(), source.end(), ip + 8);
  std::copy(destination.begin(), destination.end(), ip + 24);
  std::uint8_t* tcp = ip + kIpv6HeaderSize;
  write16(tcp, segment.source_port);
  write16(tcp + 2, segment.destination_port);
  write32(tcp + 4, segment.seq);
  write32(tcp + 8, segment.ack);
  tcp[12] = static_cast<std::uint8_t>(header_size / 4 << 4);
  tcp[13] = segment.flags & 0x3f;
  write16(tcp + 14, segment.window);
  if (segment.mss) {
    tcp[20] = kOptionMss;
    tcp[21] = kMssOptionSize;
    write16(tcp + 22, *segment.mss);
  }
  std::copy_n(segment.payload.begin(), payload_size, tcp + header_size);
  write16(tcp + 16, tcp_checksum(source, destination, std::span<const std::uint8_t>(tcp, tcp_size)));
  return packet;
}

}  // namespace tessavo::ios::usertcp
