// Fuzz target: bytes as the device tunnel would carry them. The first byte chooses what reads
// them: one packet, the stream cutter (fed in pieces), or a connection driven by a script of
// segments, timer runs and application calls. Nothing may crash, read out of bounds or break
// the connection's own limits, however the bytes are made.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ios/usertcp/packet_cutter.hpp"
#include "ios/usertcp/tcp_connection.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace {

using namespace tessavo::ios::usertcp;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void one_packet(std::span<const std::uint8_t> bytes) {
  auto parsed = parse_tcp_packet(bytes);
  if (!parsed.ok()) return;
  const TcpSegment& segment = parsed.value().segment;
  require(segment.payload.data() >= bytes.data() &&
          segment.payload.data() + segment.payload.size() == bytes.data() + bytes.size());
  // What we build from what we read reads back the same.
  auto again = parse_tcp_packet(build_tcp_packet(parsed.value().source, parsed.value().destination, segment));
  require(again.ok() && again.value().segment.seq == segment.seq &&
          again.value().segment.mss == segment.mss &&
          again.value().segment.payload.size() == segment.payload.size());
}

void stream(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return;
  const std::size_t chunk = bytes[0] % 64 + 1;
  PacketCutter cutter(static_cast<std::size_t>(bytes[1]) * 64);
  bytes = bytes.subspan(2);
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    cutter.feed(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
    for (;;) {
      auto packet = cutter.next();
      if (!packet.ok() || !packet.value()) break;
      require(packet.value()->size() <= cutter.max_packet_size());
      one_packet(*packet.value());
    }
  }
}

// Reads little-endian fields from the script, zero once it runs out.
struct Script {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool done() const { return at >= bytes.size(); }
  std::uint32_t take(int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i)
      value |= static_cast<std::uint32_t>(at < bytes.size() ? bytes[at++] : 0) << (8 * i);
    return value;
  }
};

void connection(std::span<const std::uint8_t> bytes) {
  constexpr std::uint32_t kIss = 1000;
  constexpr std::uint32_t kPeerIss = 5000;
  constexpr std::size_t kReceiveBuffer = 3000;
  ConnectionConfig config;
  config.local_port = 1;
  config.remote_port = 2;
  config.initial_sequence = kIss;
  config.receive_buffer = kReceiveBuffer;
  config.send_buffer = 8000;
  TcpConnection tcp(config);
  TimePoint now{};
  tcp.open(now);
  Script script{bytes};
  const std::string payload_source(2000, 'p');
  std::vector<std::uint8_t> sink(4096);
  for (int step = 0; step < 256 && !script.done(); ++step) {
    switch (script.take(1) % 6) {
      case 0: {
        TcpSegment segment;
        segment.source_port = 2;
        segment.destination_port = 1;
        segment.flags = static_cast<std::uint8_t>(script.take(1));
        segment.seq = kPeerIss + script.take(2) - 0x100;
        segment.ack = kIss + script.take(2) - 0x100;
        segment.window = static_cast<std::uint16_t>(script.take(2));
        if (segment.flags & 0x40) segment.mss = static_cast<std::uint16_t>(script.take(2));
        const std::size_t length = script.take(2) % payload_source.size();
        segment.payload = std::span(reinterpret_cast<const std::uint8_t*>(payload_source.data()), length);
        tcp.on_segment(segment, now);
        break;
      }
      case 1:
        now += std::chrono::milliseconds(script.take(2) * 4);
        tcp.on_tick(now);
        break;
      case 2: {
        const std::size_t length = script.take(2) % payload_source.size();
        tcp.write(std::span(reinterpret_cast<const std::uint8_t*>(payload_source.data()), length), now);
        break;
      }
      case 3:
        tcp.read(std::span(sink).first(script.take(2) % sink.size()), now);
        break;
      case 4:
        tcp.close(now);
        break;
      case 5:
        if (script.take(1) == 0xab) tcp.abort(now);
        break;
    }
    require(tcp.readable() <= kReceiveBuffer);
    for (const auto& packet : tcp.take_output()) {
      auto parsed = parse_tcp_packet(packet);
      require(parsed.ok());
      require(packet.size() <= kIpv6HeaderSize + config.mtu);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      one_packet(bytes);
      break;
    case 1:
      stream(bytes);
      break;
    default:
      connection(bytes);
      break;
  }
  return 0;
}
