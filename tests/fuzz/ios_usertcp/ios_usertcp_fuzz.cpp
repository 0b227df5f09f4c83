// Fuzz target: bytes as the device tunnel would carry them. The first byte chooses what reads
// them: one packet, the stream cutter (fed in pieces), a connection driven by a script of
// segments, timer runs and application calls, or the whole stack reading a tunnel that never takes
// what the stack writes. Nothing may crash, read out of bounds or break the connection's own
// limits, nor may the stack queue more for the tunnel than its limit and one packet's answer,
// however the bytes are made.
#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ios/usertcp/packet_cutter.hpp"
#include "ios/usertcp/stack.hpp"
#include "ios/usertcp/tcp_connection.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace {

namespace asio = boost::asio;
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

// The device's end of a tunnel: it sends the given bytes, a piece per read, and never reads, so every
// write waits until the tunnel is closed.
class DeafDevice final : public TunnelIo {
 public:
  DeafDevice(asio::any_io_executor executor, std::span<const std::uint8_t> bytes, std::size_t piece)
      : bytes_(bytes), piece_(piece), closed_(executor, TimePoint::max()) {}

  asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_some(
      asio::mutable_buffer buffer) override {
    if (bytes_.empty()) {
      co_await wait_closed();
      co_return std::tuple(asio::error::eof, std::size_t{0});
    }
    const std::size_t count = std::min({piece_, buffer.size(), bytes_.size()});
    std::memcpy(buffer.data(), bytes_.data(), count);
    bytes_ = bytes_.subspan(count);
    co_return std::tuple(boost::system::error_code(), count);
  }

  asio::awaitable<boost::system::error_code> write_packet(asio::const_buffer) override {
    co_await wait_closed();
    co_return asio::error::broken_pipe;
  }

  void close() override {
    closed_flag_ = true;
    closed_.cancel();
  }

 private:
  asio::awaitable<void> wait_closed() {
    while (!closed_flag_) co_await closed_.async_wait(asio::as_tuple(asio::use_awaitable));
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t piece_;
  asio::steady_timer closed_;
  bool closed_flag_ = false;
};

void stack(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  // Small, so that a few KiB of input can pass it when reading does not stop.
  constexpr std::size_t kOutgoingLimit = 1024;
  const std::size_t piece = static_cast<std::size_t>(bytes[0]) * 64 + 1;
  asio::io_context io(1);
  StackConfig config;
  config.local_address = parse_ipv6_address("fd00::2").value();
  config.remote_address = parse_ipv6_address("fd00::1").value();
  config.outgoing_limit = kOutgoingLimit;
  {
    Stack stack = Stack::start(
        io.get_executor(), std::make_unique<DeafDevice>(io.get_executor(), bytes.subspan(1), piece), config);
    // Each pass runs what is ready; the reader stops at the limit or at the end of the bytes.
    for (std::size_t pass = 0; pass <= bytes.size() && io.poll() > 0; ++pass) {
    }
    // Without a connection a packet is answered with one reset at the most.
    require(stack.outgoing().peak <= kOutgoingLimit + kIpv6HeaderSize + kTcpHeaderSize);
    stack.stop();
  }
  io.poll();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      one_packet(bytes);
      break;
    case 1:
      stream(bytes);
      break;
    case 2:
      connection(bytes);
      break;
    default:
      stack(bytes);
      break;
  }
  return 0;
}
