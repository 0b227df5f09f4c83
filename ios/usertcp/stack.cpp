#include "ios/usertcp/stack.hpp"
#include "common/use_tuple.hpp"

#include <openssl/rand.h>

#include <boost/asio/append.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <map>

#include "ios/usertcp/packet_cutter.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace tessavo::ios::usertcp {

namespace asio = boost::asio;
using boost::system::error_code;

namespace detail {

namespace {

constexpr std::uint16_t kFirstEphemeralPort = 49152;
constexpr std::size_t kEphemeralPortCount = 65536 - kFirstEphemeralPort;
constexpr std::size_t kReadChunk = kMaxIpv6PacketSize;

using ConnectHandler = asio::any_completion_handler<void(error_code)>;

template <typename Handler, typename... Args>
void post_completion(const asio::any_io_executor& executor, Handler handler, Args... args) {
  asio::post(executor, asio::append(std::move(handler), std::move(args)...));
}

// Detaches our cancellation handler before a stored operation completes normally.
template <typename Handler>
void forget_cancellation(Handler& handler) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected()) slot.clear();
}

template <typename T>
Result<T> random_value() {
  T value{};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
    return make_error("no random bytes for a TCP connection");
  }
  return value;
}

error_code error_code_of(const TcpConnection& connection) {
  if (const auto& failure = connection.failure()) {
    switch (failure->kind) {
      case TcpFailureKind::Refused:
        return asio::error::connection_refused;
      case TcpFailureKind::Reset:
        return asio::error::connection_reset;
      case TcpFailureKind::TimedOut:
        return asio::error::timed_out;
      case TcpFailureKind::Aborted:
        return asio::error::connection_aborted;
    }
  }
  return asio::error::not_connected;
}

enum class OpKind { Read, Write, Connect };

struct PendingRead {
  asio::mutable_buffer buffer;
  ReadHandler handler;
  std::uint64_t id;
};

struct PendingWrite {
  std::vector<asio::const_buffer> buffers;
  WriteHandler handler;
  std::uint64_t id;
};

struct PendingConnect {
  ConnectHandler handler;
  std::uint64_t id;
};

struct Entry {
  explicit Entry(ConnectionConfig config) : remote_port(config.remote_port), connection(std::move(config)) {}
  std::uint16_t remote_port;
  TcpConnection connection;
  bool has_handle = true;  // a TcpStream, or a connect still waiting, refers to it
  std::optional<PendingRead> read;
  std::optional<PendingWrite> write;
  std::optional<PendingConnect> connect;
};

}  // namespace

class StackCore : public std::enable_shared_from_this<StackCore> {
 public:
  StackCore(asio::any_io_executor executor, std::unique_ptr<TunnelIo> tunnel, StackConfig config)
      : executor(executor),
        tunnel(std::move(tunnel)),
        config(std::move(config)),
        cutter(this->config.mtu),
        tick_timer(executor),
        write_signal(executor),
        room_signal(executor, TimePoint::max()),
        write_deadline(executor, TimePoint::max()) {}

  asio::any_io_executor executor;
  std::unique_ptr<TunnelIo> tunnel;
  StackConfig config;
  PacketCutter cutter;
  asio::steady_timer tick_timer;
  asio::steady_timer write_signal;
  // Never expires; cancelled when the writer has made room, for a reader waiting for it.
  asio::steady_timer room_signal;
  // Moved only lazily (see run_write_deadline): at most once per write_timeout, not once per packet.
  asio::steady_timer write_deadline;
  std::map<std::uint16_t, std::unique_ptr<Entry>> entries;  // by our port
  std::deque<std::vector<std::uint8_t>> outgoing;
  OutgoingBytes outgoing_bytes;
  std::optional<TimePoint> write_started;  // of the packet being written
  bool stopped = false;
  std::optional<Error> failure;
  DropCounts drops;
  std::uint64_t next_op_id = 0;

  static TcpStream make_stream(std::shared_ptr<StackCore> core, std::uint16_t port) {
    return TcpStream(std::move(core), port);
  }

  Entry* find(std::uint16_t port) {
    auto it = entries.find(port);
    return it == entries.end() ? nullptr : it->second.get();
  }

  Result<std::uint16_t> open(std::uint16_t remote_port) {
    if (stopped) return stopped_error();
    auto start = random_value<std::uint16_t>();
    auto isn = random_value<std::uint32_t>();
    if (!start.ok()) return make_error(start.error());
    if (!isn.ok()) return make_error(isn.error());
    for (std::size_t i = 0; i < kEphemeralPortCount; ++i) {
      const auto port =
          static_cast<std::uint16_t>(kFirstEphemeralPort + (start.value() + i) % kEphemeralPortCount);
      if (entries.contains(port)) continue;
      ConnectionConfig connection;
      connection.local_address = config.local_address;
      connection.remote_address = config.remote_address;
      connection.local_port = port;
      connection.remote_port = remote_port;
      connection.mtu = config.mtu;
      connection.initial_sequence = isn.value();
      connection.receive_buffer = config.receive_buffer;
      connection.send_buffer = config.send_buffer;
      connection.timings = config.timings;
      auto& entry = entries[port] = std::make_unique<Entry>(std::move(connection));
      entry->connection.open(Clock::now());
      settle(port);
      return port;
    }
    return make_error("no free local port for a connection to " +
                      format_endpoint(config.remote_address, remote_port));
  }

  Error stopped_error() const {
    return failure ? make_error("the device tunnel stopped: " + failure->message)
                   : make_error("the device tunnel stopped");
  }

  // Completes whatever the connection's state now allows, sends what it produced and forgets
  // it once closed and unreferenced.
  void settle(std::uint16_t port) {
    Entry* entry = find(port);
    if (entry == nullptr) return;
    TcpConnection& connection = entry->connection;
    const TcpState state = connection.state();
    if (entry->connect) {
      if (connection.was_established()) {
        finish_connect(*entry, error_code());
      } else if (state == TcpState::Closed) {
        finish_connect(*entry, error_code_of(connection));
      }
    }
    if (entry->read) {
      if (connection.readable() > 0) {
        auto& buffer = entry->read->buffer;
        const std::size_t count = connection.read(
            std::span(static_cast<std::uint8_t*>(buffer.data()), buffer.size()), Clock::now());
        finish_read(*entry, error_code(), count);
      } else if (connection.failure()) {
        finish_read(*entry, error_code_of(connection), 0);
      } else if (connection.at_eof()) {
        finish_read(*entry, asio::error::eof, 0);
      } else if (connection.closed_by_app() || state == TcpState::Closed) {
        finish_read(*entry, asio::error::not_connected, 0);
      }
    }
    if (entry->write) {
      if (connection.failure()) {
        finish_write(*entry, error_code_of(connection), 0);
      } else if (connection.closed_by_app() || state == TcpState::Closed) {
        finish_write(*entry, asio::error::broken_pipe, 0);
      } else if (const std::size_t room = connection.writable(); room > 0) {
        std::vector<std::uint8_t> bytes;
        for (const auto& buffer : entry->write->buffers) {
          const std::size_t count = std::min(buffer.size(), room - bytes.size());
          const auto* data = static_cast<const std::uint8_t*>(buffer.data());
          bytes.insert(bytes.end(), data, data + count);
          if (bytes.size() == room) break;
        }
        const std::size_t taken = connection.write(bytes, Clock::now());
        finish_write(*entry, error_code(), taken);
      }
    }
    send(connection.take_output());
    if (connection.state() == TcpState::Closed && !entry->has_handle) entries.erase(port);
    rearm_timer();
  }

  void finish_connect(Entry& entry, error_code error) {
    auto op = std::move(*entry.connect);
    entry.connect.reset();
    forget_cancellation(op.handler);
    post_completion(executor, std::move(op.handler), error);
  }

  void finish_read(Entry& entry, error_code error, std::size_t count) {
    auto op = std::move(*entry.read);
    entry.read.reset();
    forget_cancellation(op.handler);
    post_completion(executor, std::move(op.handler), error, count);
  }

  void finish_write(Entry& entry, error_code error, std::size_t count) {
    auto op = std::move(*entry.write);
    entry.write.reset();
    forget_cancellation(op.handler);
    post_completion(executor, std::move(op.handler), error, count);
  }

  // Called from inside the cancellation slot's own handler, so the slot is left alone.
  void cancel(std::uint16_t port, OpKind kind, std::uint64_t id) {
    Entry* entry = find(port);
    if (entry == nullptr) return;
    const error_code aborted = asio::error::operation_aborted;
    if (kind == OpKind::Read && entry->read && entry->read->id == id) {
      auto op = std::move(*entry->read);
      entry->read.reset();
      post_completion(executor, std::move(op.handler), aborted, std::size_t{0});
    } else if (kind == OpKind::Write && entry->write && entry->write->id == id) {
      auto op = std::move(*entry->write);
      entry->write.reset();
      post_completion(executor, std::move(op.handler), aborted, std::size_t{0});
    } else if (kind == OpKind::Connect && entry->connect && entry->connect->id == id) {
      auto op = std::move(*entry->connect);
      entry->connect.reset();
      post_completion(executor, std::move(op.handler), aborted);
    }
  }

  template <typename Handler>
  void watch_cancellation(Handler& handler, std::uint16_t port, OpKind kind, std::uint64_t id) {
    auto slot = asio::get_associated_cancellation_slot(handler);
    if (!slot.is_connected()) return;
    slot.assign([weak = weak_from_this(), port, kind, id](asio::cancellation_type) {
      if (auto core = weak.lock()) core->cancel(port, kind, id);
    });
  }

  // Ends the operations of a stream that is closing, aborting or going away.
  void abort_operations(Entry& entry) {
    const error_code aborted = asio::error::operation_aborted;
    if (entry.read) finish_read(entry, aborted, 0);
    if (entry.write) finish_write(entry, aborted, 0);
    if (entry.connect) finish_connect(entry, aborted);
  }

  void send(std::vector<std::vector<std::uint8_t>> packets) {
    if (packets.empty() || stopped) return;
    for (auto& packet : packets) {
      outgoing_bytes.queued += packet.size();
      outgoing.push_back(std::move(packet));
    }
    outgoing_bytes.peak = std::max(outgoing_bytes.peak, outgoing_bytes.queued);
    write_signal.cancel();
  }

  bool outgoing_full() const { return outgoing_bytes.queued > config.outgoing_limit; }

  std::optional<TimePoint> earliest_deadline() const {
    std::optional<TimePoint> earliest;
    for (const auto& [port, entry] : entries) {
      auto at = entry->connection.next_deadline();
      if (at && (!earliest || *at < *earliest)) earliest = at;
    }
    return earliest;
  }

  void rearm_timer() {
    if (stopped) return;
    auto next = earliest_deadline();
    if (next && *next < tick_timer.expiry()) tick_timer.cancel();
  }

  void run_due_timers() {
    const TimePoint now = Clock::now();
    std::vector<std::uint16_t> due;
    for (const auto& [port, entry] : entries) {
      auto at = entry->connection.next_deadline();
      if (at && *at <= now) due.push_back(port);
    }
    for (std::uint16_t port : due) {
      if (Entry* entry = find(port)) {
        entry->connection.on_tick(now);
        settle(port);
      }
    }
  }

  void on_packet(std::span<const std::uint8_t> bytes) {
    auto parsed = parse_tcp_packet(bytes);
    if (!parsed.ok()) {
      drop(parsed.error());
      return;
    }
    const TcpPacket& packet = parsed.value();
    if (packet.destination != config.local_address || packet.source != config.remote_address) {
      drop("packet from " + format_ipv6_address(packet.source) + " to " +
           format_ipv6_address(packet.destination) + " is not for this tunnel");
      return;
    }
    const TcpSegment& segment = packet.segment;
    Entry* entry = find(segment.destination_port);
    if (entry == nullptr || entry->remote_port != segment.source_port) {
      reset_unknown(segment);
      return;
    }
    entry->connection.on_segment(segment, Clock::now());
    settle(segment.destination_port);
  }

  void drop(std::string reason) {
    ++drops.packets;
    drops.last_reason = std::move(reason);
  }

  // A segment for no connection of ours is answered with a reset, so the peer lets go of it.
  void reset_unknown(const TcpSegment& segment) {
    if (segment.has(tcp_flag::kRst)) return;
    TcpSegment reset;
    reset.source_port = segment.destination_port;
    reset.destination_port = segment.source_port;
    if (segment.has(tcp_flag::kAck)) {
      reset.flags = tcp_flag::kRst;
      reset.seq = segment.ack;
    } else {
      reset.flags = tcp_flag::kRst | tcp_flag::kAck;
      reset.ack = segment.seq + segment.sequence_length();
    }
    send({build_tcp_packet(config.local_address, config.remote_address, reset)});
  }

  void stop(std::optional<Error> cause) {
    if (stopped) return;
    if (cause) failure = std::move(cause);
    const std::string why =
        failure ? "the device tunnel stopped: " + failure->message : "the device tunnel stopped";
    for (auto& [port, entry] : entries) entry->connection.fail(TcpFailure{TcpFailureKind::Aborted, why});
    std::vector<std::uint16_t> ports;
    for (const auto& [port, entry] : entries) ports.push_back(port);
    for (std::uint16_t port : ports) settle(port);
    stopped = true;
    outgoing.clear();
    outgoing_bytes.queued = 0;
    tunnel->close();
    tick_timer.cancel();
    write_signal.cancel();
    room_signal.cancel();
    write_deadline.cancel();
  }

  // The executor is being destroyed with operations still stored: nothing may run any more, so
  // the handlers are destroyed without being called, which frees what they hold.
  void drop_everything() {
    stopped = true;
    std::vector<ReadHandler> reads;
    std::vector<WriteHandler> writes;
    std::vector<ConnectHandler> connects;
    for (auto& [port, entry] : entries) {
      if (entry->read) reads.push_back(std::move(entry->read->handler));
      if (entry->write) writes.push_back(std::move(entry->write->handler));
      if (entry->connect) connects.push_back(std::move(entry->connect->handler));
      entry->read.reset();
      entry->write.reset();
      entry->connect.reset();
    }
    outgoing.clear();
    outgoing_bytes.queued = 0;
  }

  void release(std::uint16_t port) {
    Entry* entry = find(port);
    if (entry == nullptr) return;
    if (stopped) {
      entries.erase(port);
      return;
    }
    entry->has_handle = false;
    entry->connection.close(Clock::now());
    abort_operations(*entry);
    settle(port);
  }
};

namespace {

struct DropOnDestroy {
  std::shared_ptr<StackCore> core;
  ~DropOnDestroy() { core->drop_everything(); }
};

asio::awaitable<void> run_reader(std::shared_ptr<StackCore> core) {
  DropOnDestroy guard{core};
  std::vector<std::uint8_t> buffer(kReadChunk);
  while (!core->stopped) {
    auto [error, count] = co_await core->tunnel->read_some(asio::buffer(buffer));
    if (core->stopped) break;
    if (error) {
      core->stop(make_error(error == asio::error::eof ? std::string("the tunnel stream ended")
                                                      : "reading the tunnel: " + error.message()));
      break;
    }
    core->cutter.feed(std::span(buffer.data(), count));
    // Ends when the bytes fed so far hold no further whole packet.
    for (;;) {
      // Nothing more is taken from the device, not even its next read, while what answers it waits.
      while (core->outgoing_full() && !core->stopped) co_await core->room_signal.async_wait(kUseTuple);
      if (core->stopped) break;
      auto packet = core->cutter.next();
      if (!packet.ok()) {
        core->stop(make_error(packet.error()));
        break;
      }
      if (!packet.value()) break;
      core->on_packet(*packet.value());
      if (core->stopped) break;
    }
  }
}

asio::awaitable<void> run_writer(std::shared_ptr<StackCore> core) {
  while (!core->stopped) {
    if (core->outgoing.empty()) {
      core->write_signal.expires_at(TimePoint::max());
      co_await core->write_signal.async_wait(kUseTuple);
      continue;
    }
    std::vector<std::uint8_t> packet = std::move(core->outgoing.front());
    core->outgoing.pop_front();
    const TimePoint now = Clock::now();
    core->write_started = now;
    // The watcher is woken only when it sleeps for want of a write; otherwise it finds this one itself.
    if (core->write_deadline.expiry() == TimePoint::max()) {
      core->write_deadline.expires_at(now + core->config.write_timeout);
    }
    const error_code error = co_await core->tunnel->write_packet(asio::buffer(packet));
    if (core->stopped) break;
    core->write_started.reset();
    if (error) {
      core->stop(make_error("writing to the tunnel: " + error.message()));
      break;
    }
    core->outgoing_bytes.queued -= packet.size();
    if (!core->outgoing_full()) core->room_signal.cancel();
  }
}

// Fails the tunnel when one packet write has taken write_timeout. The timer is moved when it fires
// (to the end of the write then under way, or to never when none is) and when a write starts while
// it is set to never.
asio::awaitable<void> run_write_deadline(std::shared_ptr<StackCore> core) {
  const auto limit = core->config.write_timeout;
  while (!core->stopped) {
    co_await core->write_deadline.async_wait(kUseTuple);
    if (core->stopped) break;
    const auto& started = core->write_started;
    if (started && Clock::now() - *started >= limit) {
      core->stop(make_error("writing to the tunnel: the device took no packet for " +
                            std::to_string(limit.count()) + " ms"));
      break;
    }
    core->write_deadline.expires_at(started ? *started + limit : TimePoint::max());
  }
}

asio::awaitable<void> run_timers(std::shared_ptr<StackCore> core) {
  while (!core->stopped) {
    core->tick_timer.expires_at(core->earliest_deadline().value_or(TimePoint::max()));
    co_await core->tick_timer.async_wait(kUseTuple);
    if (core->stopped) break;
    core->run_due_timers();
  }
}

}  // namespace

namespace {

// Completes at once, and answers true, a read or write that cannot wait for the connection: no stack,
// no such connection, one of its kind already pending, or nothing to move.
template <typename Pending, typename Handler>
bool completed_at_once(const std::shared_ptr<StackCore>& core, std::uint16_t port,
                       std::optional<Pending> Entry::*pending, bool nothing_to_move, Handler& handler) {
  if (!core) {
    post_completion(asio::system_executor(), std::move(handler), error_code(asio::error::bad_descriptor),
                    std::size_t{0});
    return true;
  }
  Entry* entry = core->find(port);
  std::optional<error_code> error;
  if (entry == nullptr || core->stopped) {
    error = entry ? error_code_of(entry->connection) : error_code(asio::error::not_connected);
  } else if (entry->*pending) {
    error = error_code(asio::error::already_started);
  } else if (nothing_to_move) {
    error = error_code();
  }
  if (!error) return false;
  post_completion(core->executor, std::move(handler), *error, std::size_t{0});
  return true;
}

}  // namespace

void start_read(const std::shared_ptr<StackCore>& core, std::uint16_t port, asio::mutable_buffer buffer,
                ReadHandler handler) {
  if (completed_at_once(core, port, &Entry::read, buffer.size() == 0, handler)) return;
  Entry* entry = core->find(port);
  const std::uint64_t id = ++core->next_op_id;
  entry->read = PendingRead{buffer, std::move(handler), id};
  core->watch_cancellation(entry->read->handler, port, OpKind::Read, id);
  core->settle(port);
}

void start_write(const std::shared_ptr<StackCore>& core, std::uint16_t port,
                 std::vector<asio::const_buffer> buffers, WriteHandler handler) {
  if (completed_at_once(core, port, &Entry::write, asio::buffer_size(buffers) == 0, handler)) return;
  Entry* entry = core->find(port);
  const std::uint64_t id = ++core->next_op_id;
  entry->write = PendingWrite{std::move(buffers), std::move(handler), id};
  core->watch_cancellation(entry->write->handler, port, OpKind::Write, id);
  core->settle(port);
}

asio::any_io_executor executor_of(const std::shared_ptr<StackCore>& core) {
  return core ? core->executor : asio::any_io_executor();
}

namespace {

void start_connect_wait(const std::shared_ptr<StackCore>& core, std::uint16_t port, ConnectHandler handler) {
  Entry* entry = core->find(port);
  if (entry == nullptr || core->stopped) {
    post_completion(core->executor, std::move(handler), error_code(asio::error::connection_aborted));
    return;
  }
  const std::uint64_t id = ++core->next_op_id;
  entry->connect = PendingConnect{std::move(handler), id};
  core->watch_cancellation(entry->connect->handler, port, OpKind::Connect, id);
  core->settle(port);
}

template <typename Token>
auto async_wait_connected(std::shared_ptr<StackCore> core, std::uint16_t port, Token&& token) {
  return asio::async_initiate<Token, void(error_code)>(
      [](auto handler, std::shared_ptr<StackCore> core, std::uint16_t port) {
        start_connect_wait(core, port, ConnectHandler(std::move(handler)));
      },
      token, std::move(core), port);
}

asio::awaitable<Result<TcpStream>> connect_on(std::shared_ptr<StackCore> core, std::uint16_t remote_port,
                                              std::chrono::milliseconds timeout);

}  // namespace
}  // namespace detail

TcpStream::TcpStream(std::shared_ptr<detail::StackCore> core, std::uint16_t port)
    : core_(std::move(core)), port_(port) {}

TcpStream::TcpStream(TcpStream&& other) noexcept
    : core_(std::move(other.core_)), port_(std::exchange(other.port_, 0)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (core_) core_->release(port_);
    core_ = std::move(other.core_);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (core_) core_->release(port_);
}

void TcpStream::close() {
  if (!core_) return;
  if (auto* entry = core_->find(port_); entry && !core_->stopped) {
    entry->connection.close(Clock::now());
    core_->abort_operations(*entry);
    core_->settle(port_);
  }
}

void TcpStream::abort() {
  if (!core_) return;
  if (auto* entry = core_->find(port_); entry && !core_->stopped) {
    entry->connection.abort(Clock::now());
    core_->abort_operations(*entry);
    core_->settle(port_);
  }
}

std::optional<Error> TcpStream::failure() const {
  if (!core_) return make_error("the connection was moved away");
  const auto* entry = core_->find(port_);
  if (entry == nullptr) return core_->stopped_error();
  if (const auto& failure = entry->connection.failure()) return make_error(failure->message);
  return std::nullopt;
}

TcpStream::Snapshot TcpStream::snapshot() const {
  const auto* entry = core_ ? core_->find(port_) : nullptr;
  if (entry == nullptr) return {};
  const TcpConnection& connection = entry->connection;
  return {connection.state(), connection.peer_window(), connection.queued(), connection.readable()};
}

namespace detail {
namespace {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<Result<TcpStream>> connect_on(std::shared_ptr<StackCore> core, std::uint16_t remote_port,
                                              std::chrono::milliseconds timeout) {
  auto opened = core->open(remote_port);
  if (!opened.ok()) co_return make_error(opened.error());
  const std::uint16_t port = opened.value();
  // From here on the stream owns the entry: dropping it on failure releases the port.
  TcpStream stream = StackCore::make_stream(core, port);
  asio::steady_timer deadline(core->executor, timeout);
  auto outcome = co_await (async_wait_connected(core, port, kUseTuple) || deadline.async_wait(kUseTuple));
  const std::string where = format_endpoint(core->config.remote_address, remote_port);
  if (outcome.index() == 1) {
    stream.abort();
    co_return make_error("no answer from " + where + " within " + std::to_string(timeout.count()) + " ms");
  }
  const auto [error] = std::get<0>(outcome);
  if (error) {
    if (auto failure = stream.failure()) co_return *failure;
    co_return make_error("connecting to " + where + ": " + error.message());
  }
  co_return std::move(stream);
}

}  // namespace
}  // namespace detail

Stack::Stack(std::shared_ptr<detail::StackCore> core) : core_(std::move(core)) {}
Stack::Stack(Stack&& other) noexcept = default;

Stack& Stack::operator=(Stack&& other) noexcept {
  if (this != &other) {
    stop();
    core_ = std::move(other.core_);
  }
  return *this;
}

Stack::~Stack() {
  stop();
}

Stack Stack::start(asio::any_io_executor executor, std::unique_ptr<TunnelIo> tunnel, StackConfig config) {
  auto core = std::make_shared<detail::StackCore>(executor, std::move(tunnel), std::move(config));
  asio::co_spawn(executor, detail::run_reader(core), asio::detached);
  asio::co_spawn(executor, detail::run_writer(core), asio::detached);
  asio::co_spawn(executor, detail::run_timers(core), asio::detached);
  asio::co_spawn(executor, detail::run_write_deadline(core), asio::detached);
  return Stack(std::move(core));
}

asio::awaitable<Result<TcpStream>> Stack::connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  return detail::connect_on(core_, port, timeout);
}

void Stack::stop() {
  if (core_) core_->stop(std::nullopt);
}

bool Stack::running() const {
  return core_ && !core_->stopped;
}

std::optional<Error> Stack::failure() const {
  return core_ ? core_->failure : std::nullopt;
}

DropCounts Stack::drops() const {
  return core_ ? core_->drops : DropCounts{};
}

OutgoingBytes Stack::outgoing() const {
  return core_ ? core_->outgoing_bytes : OutgoingBytes{};
}

}  // namespace tessavo::ios::usertcp
