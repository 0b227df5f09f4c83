// The Asio side of the stack over one end of a socket pair; the test plays the device on the
// other end, packet by packet.
#include <gtest/gtest.h>
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <optional>
#include <string>

#include "ios/usertcp/packet_cutter.hpp"
#include "ios/usertcp/stack.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace tessavo::ios::usertcp {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using boost::system::error_code;
using Socket = asio::local::stream_protocol::socket;

static_assert(boost::beast::is_async_stream<TcpStream>::value, "Beast and our HTTP/2 code run over it");

constexpr std::uint16_t kMtu = 16000;
constexpr std::uint32_t kDeviceIss = 90000;

Ipv6Address host_address() {
  return parse_ipv6_address("fd00::2").value();
}
Ipv6Address device_address() {
  return parse_ipv6_address("fd00::1").value();
}

// The device's end of the tunnel.
struct Device {
  explicit Device(Socket socket) : socket(std::move(socket)) {}
  Socket socket;
  PacketCutter cutter{kMtu};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMaxIpv6PacketSize);
};

// The next packet the host sent, or nothing when none came within the wait.
asio::awaitable<std::optional<std::vector<std::uint8_t>>> next_packet(Device* device) {
  asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::seconds(5));
  for (int reads = 0; reads < 100; ++reads) {
    auto ready = device->cutter.next();
    if (!ready.ok()) co_return std::nullopt;
    if (ready.value()) co_return std::move(ready.value());
    auto outcome = co_await (device->socket.async_read_some(asio::buffer(device->buffer), kUseTuple) ||
                             limit.async_wait(kUseTuple));
    if (outcome.index() == 1) co_return std::nullopt;
    auto [error, count] = std::get<0>(outcome);
    if (error) co_return std::nullopt;
    device->cutter.feed(std::span(device->buffer.data(), count));
  }
  co_return std::nullopt;
}

asio::awaitable<void> send_segment(Device* device, TcpSegment segment, std::string payload = {}) {
  segment.payload = std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  auto packet = build_tcp_packet(device_address(), host_address(), segment);
  co_await asio::async_write(device->socket, asio::buffer(packet), kUseTuple);
}

// Answers the host's SYN; returns it.
asio::awaitable<std::optional<TcpSegment>> accept_syn(Device* device) {
  auto packet = co_await next_packet(device);
  if (!packet) co_return std::nullopt;
  auto parsed = parse_tcp_packet(*packet);
  if (!parsed.ok() || parsed.value().segment.flags != tcp_flag::kSyn) co_return std::nullopt;
  TcpSegment syn = parsed.value().segment;
  TcpSegment answer;
  answer.source_port = syn.destination_port;
  answer.destination_port = syn.source_port;
  answer.seq = kDeviceIss;
  answer.ack = syn.seq + 1;
  answer.flags = tcp_flag::kSyn | tcp_flag::kAck;
  answer.window = 0xffff;
  answer.mss = 1400;
  co_await send_segment(device, answer);
  syn.payload = {};
  co_return syn;
}

class StackOverSocketPair : public ::testing::Test {
 protected:
  StackOverSocketPair() : device_(Socket(io_)) {}

  void SetUp() override {
    Socket host(io_);
    asio::local::connect_pair(host, device_.socket);
    stack_.emplace(Stack::start(io_.get_executor(), make_tunnel_io(std::move(host)), config()));
  }

  virtual StackConfig config() const {
    StackConfig config;
    config.local_address = host_address();
    config.remote_address = device_address();
    config.mtu = kMtu;
    return config;
  }

  ~StackOverSocketPair() override {
    stack_.reset();
    io_.restart();
    io_.run_for(std::chrono::seconds(5));
  }

  template <typename Task>
  void run(Task task) {
    bool done = false;
    asio::co_spawn(io_, std::move(task), [this, &done](std::exception_ptr error) {
      done = true;
      io_.stop();
      if (error) std::rethrow_exception(error);
    });
    io_.run_for(std::chrono::seconds(30));
    ASSERT_TRUE(done) << "the exchange did not finish";
  }

  asio::io_context io_;
  Device device_;
  std::optional<Stack> stack_;
};

struct ConnectOutcome {
  std::optional<std::string> error;
  std::optional<TcpSegment> syn;
};

asio::awaitable<void> connect_to_silent_device(Stack* stack, Device* device, ConnectOutcome* outcome) {
  auto connected = co_await stack->connect(62078, std::chrono::milliseconds(300));
  if (!connected.ok()) outcome->error = connected.error();
  auto packet = co_await next_packet(device);
  if (packet) {
    auto parsed = parse_tcp_packet(*packet);
    if (parsed.ok()) outcome->syn = parsed.value().segment;
  }
}

TEST_F(StackOverSocketPair, ConnectGivesUpAtItsDeadline) {
  ConnectOutcome outcome;
  run(connect_to_silent_device(&*stack_, &device_, &outcome));
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(*outcome.error, "no answer from [fd00::1]:62078 within 300 ms");
  ASSERT_TRUE(outcome.syn);
  EXPECT_EQ(outcome.syn->destination_port, 62078);
  EXPECT_EQ(outcome.syn->mss, kMtu - 60);
  EXPECT_TRUE(stack_->running());
}

struct ReadOutcome {
  error_code first;
  error_code second;
  std::string data;
  DropCounts drops;
};

asio::awaitable<void> read_with_deadline_then_data(Stack* stack, Device* device, ReadOutcome* outcome) {
  auto connecting = co_await (stack->connect(1234, std::chrono::seconds(5)) && accept_syn(device));
  auto& [connected, syn] = connecting;
  if (!connected.ok() || !syn) {
    ADD_FAILURE() << "no connection";
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  char buffer[64];
  // A caller's deadline ends a read that has nothing to read.
  asio::steady_timer deadline(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
  auto first =
      co_await (stream.async_read_some(asio::buffer(buffer), kUseTuple) || deadline.async_wait(kUseTuple));
  if (first.index() == 0) outcome->first = std::get<0>(std::get<0>(first));
  // A packet with a broken checksum is dropped; the good one after it is read.
  TcpSegment data;
  data.source_port = 1234;
  data.destination_port = syn->source_port;
  data.seq = kDeviceIss + 1;
  data.ack = syn->seq + 1;
  data.flags = tcp_flag::kAck;
  data.window = 0xffff;
  std::string text = "hello";
  data.payload = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  auto broken = build_tcp_packet(device_address(), host_address(), data);
  broken.back() ^= 1;
  co_await asio::async_write(device->socket, asio::buffer(broken), kUseTuple);
  co_await send_segment(device, data, text);
  auto [error, count] = co_await stream.async_read_some(asio::buffer(buffer), kUseTuple);
  outcome->second = error;
  outcome->data.assign(buffer, count);
  outcome->drops = stack->drops();
}

TEST_F(StackOverSocketPair, ReadsEndAtTheCallersDeadlineAndBadPacketsAreDropped) {
  ReadOutcome outcome;
  run(read_with_deadline_then_data(&*stack_, &device_, &outcome));
  EXPECT_FALSE(outcome.first) << "the read should have lost to the timer";
  EXPECT_FALSE(outcome.second) << outcome.second.message();
  EXPECT_EQ(outcome.data, "hello");
  EXPECT_EQ(outcome.drops.packets, 1u);
  EXPECT_EQ(outcome.drops.last_reason, "TCP checksum mismatch");
}

struct StopOutcome {
  error_code read;
  std::optional<std::string> failure;
  std::optional<std::string> reconnect;
};

asio::awaitable<void> read_once(TcpStream* stream, error_code* result) {
  char buffer[16];
  auto [error, count] = co_await stream->async_read_some(asio::buffer(buffer), kUseTuple);
  (void)count;
  *result = error;
}

// Text instead of an IPv6 packet, once the host's read is waiting.
asio::awaitable<void> send_garbage_later(Device* device) {
  asio::steady_timer later(co_await asio::this_coro::executor, std::chrono::milliseconds(20));
  co_await later.async_wait(kUseTuple);
  const std::string not_ipv6 = "GET / HTTP/1.1\r\n\r\n";
  co_await asio::async_write(device->socket, asio::buffer(not_ipv6), kUseTuple);
}

asio::awaitable<void> stop_during_read(Stack* stack, Device* device, StopOutcome* outcome) {
  auto connecting = co_await (stack->connect(1234, std::chrono::seconds(5)) && accept_syn(device));
  auto& [connected, syn] = connecting;
  if (!connected.ok() || !syn) {
    ADD_FAILURE() << "no connection";
    co_return;
  }
  TcpStream stream = std::move(connected).value();
  co_await (read_once(&stream, &outcome->read) && send_garbage_later(device));
  if (auto failure = stream.failure()) outcome->failure = failure->message;
  auto again = co_await stack->connect(1234, std::chrono::seconds(1));
  if (!again.ok()) outcome->reconnect = again.error();
}

TEST_F(StackOverSocketPair, AStreamThatIsNotIpv6EndsTheTunnel) {
  StopOutcome outcome;
  run(stop_during_read(&*stack_, &device_, &outcome));
  EXPECT_EQ(outcome.read, asio::error::connection_aborted);
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, "the device tunnel stopped: tunnel packet has IP version 4, not 6");
  ASSERT_TRUE(outcome.reconnect);
  EXPECT_EQ(*outcome.reconnect, "the device tunnel stopped: tunnel packet has IP version 4, not 6");
  EXPECT_FALSE(stack_->running());
}

asio::awaitable<void> segment_for_unknown_port(Device* device, std::optional<TcpSegment>* reply) {
  TcpSegment stray;
  stray.source_port = 80;
  stray.destination_port = 55555;
  stray.seq = 100;
  stray.ack = 4242;
  stray.flags = tcp_flag::kAck;
  co_await send_segment(device, stray, "late data");
  auto packet = co_await next_packet(device);
  if (!packet) co_return;
  auto parsed = parse_tcp_packet(*packet);
  if (parsed.ok()) {
    *reply = parsed.value().segment;
    (*reply)->payload = {};
  }
}

TEST_F(StackOverSocketPair, SegmentsForNoConnectionAreReset) {
  std::optional<TcpSegment> reply;
  run(segment_for_unknown_port(&device_, &reply));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->flags, tcp_flag::kRst);
  EXPECT_EQ(reply->seq, 4242u);
  EXPECT_EQ(reply->source_port, 55555);
  EXPECT_EQ(reply->destination_port, 80);
}

// A device that keeps sending and never reads what it is sent.
class StackToADeviceThatDoesNotRead : public StackOverSocketPair {
 protected:
  static constexpr std::size_t kOutgoingLimit = 64 * 1024;
  static constexpr std::chrono::milliseconds kWriteTimeout{300};

  StackConfig config() const override {
    StackConfig config = StackOverSocketPair::config();
    config.outgoing_limit = kOutgoingLimit;
    config.write_timeout = kWriteTimeout;
    return config;
  }
};

struct FloodOutcome {
  OutgoingBytes outgoing;
  std::optional<std::string> failure;
  std::size_t reset_size = 0;
};

// Empty segments for a port with no connection, each answered with a reset, written all at once;
// then waits (bounded) for the tunnel to fail.
asio::awaitable<void> flood_without_reading(Stack* stack, Device* device, FloodOutcome* outcome) {
  TcpSegment stray;
  stray.source_port = 80;
  stray.destination_port = 55555;
  stray.flags = tcp_flag::kAck;
  std::vector<std::uint8_t> flood;
  for (std::uint32_t k = 0; k < 20'000; ++k) {
    stray.ack = k;
    const auto packet = build_tcp_packet(device_address(), host_address(), stray);
    flood.insert(flood.end(), packet.begin(), packet.end());
  }
  outcome->reset_size = kIpv6HeaderSize + kTcpHeaderSize;
  const auto executor = co_await asio::this_coro::executor;
  asio::steady_timer limit(executor, std::chrono::seconds(10));
  co_await (asio::async_write(device->socket, asio::buffer(flood), kUseTuple) || limit.async_wait(kUseTuple));
  asio::steady_timer pause(executor);
  for (int k = 0; k < 100 && stack->running(); ++k) {
    pause.expires_after(std::chrono::milliseconds(20));
    co_await pause.async_wait(kUseTuple);
  }
  outcome->outgoing = stack->outgoing();
  if (auto failure = stack->failure()) outcome->failure = failure->message;
}

TEST_F(StackToADeviceThatDoesNotRead, QueuesBoundedAnswersAndFailsTheTunnelWhenAWriteTakesTooLong) {
  FloodOutcome outcome;
  run(flood_without_reading(&*stack_, &device_, &outcome));
  // 1.2 MB of segments would leave as much in resets; reading stops while the answers wait.
  EXPECT_GT(outcome.outgoing.peak, kOutgoingLimit);
  EXPECT_LE(outcome.outgoing.peak, kOutgoingLimit + outcome.reset_size);
  ASSERT_TRUE(outcome.failure) << "the tunnel is still up";
  EXPECT_EQ(*outcome.failure, "writing to the tunnel: the device took no packet for 300 ms");
  EXPECT_FALSE(stack_->running());
}

}  // namespace
}  // namespace tessavo::ios::usertcp
