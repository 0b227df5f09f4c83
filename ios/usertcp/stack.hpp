#pragma once
// A user-space TCP/IP stack on the tunnel's packet stream: the host's end of TCP connections to
// ports of the tunnel peer. It is a set of tasks on one single-threaded executor: the stack, its
// streams and their completion handlers are used from that executor's thread only. Dropping the
// Stack ends the tunnel and every connection on it.
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "ios/usertcp/ipv6_address.hpp"
#include "ios/usertcp/tcp_connection.hpp"
#include "ios/usertcp/tunnel_io.hpp"

namespace tessavo::ios::usertcp {

struct StackConfig {
  Ipv6Address local_address{};   // the host's address inside the tunnel
  Ipv6Address remote_address{};  // the device's
  std::uint16_t mtu = 1500;
  ConnectionTimings timings;
  std::size_t receive_buffer = 0xffff;
  std::size_t send_buffer = 256 * 1024;
  // Bytes of packets waiting for the tunnel past which no further packet is read from it until the
  // writer has drained them: a device that keeps sending while it does not read what we send cannot
  // make us queue without end. The queue passes this by at most what one packet is answered with.
  std::size_t outgoing_limit = 256 * 1024;
  // A packet the tunnel has not taken within this time fails the tunnel: the device stopped reading.
  std::chrono::milliseconds write_timeout{10'000};
};

// Bytes of packets waiting for the tunnel (the one being written included): now, and the most at once.
struct OutgoingBytes {
  std::size_t queued = 0;
  std::size_t peak = 0;
};

// Packets read from the tunnel and thrown away, with the reason for the last one.
struct DropCounts {
  std::uint64_t packets = 0;
  std::string last_reason;
};

namespace detail {
class StackCore;
using ReadHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
using WriteHandler = boost::asio::any_completion_handler<void(boost::system::error_code, std::size_t)>;
void start_read(const std::shared_ptr<StackCore>& core, std::uint16_t port,
                boost::asio::mutable_buffer buffer, ReadHandler handler);
void start_write(const std::shared_ptr<StackCore>& core, std::uint16_t port,
                 std::vector<boost::asio::const_buffer> buffers, WriteHandler handler);
boost::asio::any_io_executor executor_of(const std::shared_ptr<StackCore>& core);
}  // namespace detail

// One connection, usable as an Asio AsyncStream. Reads end with `eof` after the peer's FIN and
// with connection_reset / timed_out / connection_aborted when the connection failed (failure()
// then says why). Reads and writes support per-operation cancellation, so a caller's deadline
// (an awaitable `||` with a timer) ends them cleanly.
class TcpStream {
 public:
  using executor_type = boost::asio::any_io_executor;

  struct Snapshot {
    TcpState state = TcpState::Closed;
    std::uint32_t peer_window = 0;
    std::size_t queued = 0;    // written by us, not yet acknowledged
    std::size_t readable = 0;  // received, not yet read
  };

  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  // Closes as close() does.
  ~TcpStream();

  executor_type get_executor() const { return detail::executor_of(core_); }

  template <typename MutableBufferSequence,
            typename ReadToken = boost::asio::default_completion_token_t<executor_type>>
  auto async_read_some(const MutableBufferSequence& buffers, ReadToken&& token = ReadToken()) {
    boost::asio::mutable_buffer first;
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      if (it->size() > 0) {
        first = *it;
        break;
      }
    }
    return boost::asio::async_initiate<ReadToken, void(boost::system::error_code, std::size_t)>(
        [](auto handler, std::shared_ptr<detail::StackCore> core, std::uint16_t port,
           boost::asio::mutable_buffer buffer) {
          detail::start_read(core, port, buffer, detail::ReadHandler(std::move(handler)));
        },
        token, core_, port_, first);
  }

  template <typename ConstBufferSequence,
            typename WriteToken = boost::asio::default_completion_token_t<executor_type>>
  auto async_write_some(const ConstBufferSequence& buffers, WriteToken&& token = WriteToken()) {
    std::vector<boost::asio::const_buffer> list(boost::asio::buffer_sequence_begin(buffers),
                                                boost::asio::buffer_sequence_end(buffers));
    return boost::asio::async_initiate<WriteToken, void(boost::system::error_code, std::size_t)>(
        [](auto handler, std::shared_ptr<detail::StackCore> core, std::uint16_t port,
           std::vector<boost::asio::const_buffer> list) {
          detail::start_write(core, port, std::move(list), detail::WriteHandler(std::move(handler)));
        },
        token, core_, port_, std::move(list));
  }

  // Sends FIN after the bytes already written; outstanding operations end with operation_aborted
  // and later ones fail. The stack finishes the closing handshake on its own.
  void close();
  // Sends RST and drops everything queued.
  void abort();
  std::optional<Error> failure() const;
  Snapshot snapshot() const;
  std::uint16_t local_port() const { return port_; }

 private:
  friend class detail::StackCore;
  TcpStream(std::shared_ptr<detail::StackCore> core, std::uint16_t port);
  std::shared_ptr<detail::StackCore> core_;
  std::uint16_t port_ = 0;
};

class Stack {
 public:
  // Starts the stack's tasks on `executor` (single-threaded), reading and writing `tunnel`.
  static Stack start(boost::asio::any_io_executor executor, std::unique_ptr<TunnelIo> tunnel,
                     StackConfig config);

  Stack(Stack&& other) noexcept;
  Stack& operator=(Stack&& other) noexcept;
  ~Stack();

  // Opens a connection to `port` of the peer address. Fails with the cause: refused (the peer
  // answered with a reset), no answer within `timeout`, or the tunnel gone.
  boost::asio::awaitable<Result<TcpStream>> connect(std::uint16_t port, std::chrono::milliseconds timeout);
  // Closes the tunnel; every connection fails with connection_aborted.
  void stop();
  bool running() const;
  // Why the tunnel stopped on its own (read or write error or timeout, a stream that is not IPv6
  // packets).
  std::optional<Error> failure() const;
  DropCounts drops() const;
  OutgoingBytes outgoing() const;

 private:
  explicit Stack(std::shared_ptr<detail::StackCore> core);
  std::shared_ptr<detail::StackCore> core_;
};

}  // namespace tessavo::ios::usertcp
