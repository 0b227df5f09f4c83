#pragma once
// WebSocket peers for relay tests, all on one io_context that the test thread pumps with a deadline:
// a fake DevTools target that echoes what it gets and logs everything it sees, and a client.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessavo::devtools::testing {

using namespace std::chrono_literals;
inline constexpr auto kPeerLimit = 5s;

// Runs `io` until `done` holds or the limit passes; answers `done()` at the end.
bool pump_until(boost::asio::io_context& io, const std::function<bool()>& done,
                std::chrono::milliseconds limit = kPeerLimit);

// A port that was free on 127.0.0.1 a moment ago.
std::uint16_t free_loopback_port();

// Accepts WebSocket sessions on 127.0.0.1 (a port of the system's choice) and echoes every Text and
// Binary message back as it came. Its log has one line per thing seen, "#<session> <what>":
// "open <request target> origin=<value or none>", "text <payload>", "binary <payload>",
// "ping <payload>", "pong <payload>", "close-frame" (the peer sent a Close), "ended" (the connection
// went without one).
class FakeTarget {
 public:
  explicit FakeTarget(boost::asio::io_context& io);
  ~FakeTarget();

  std::uint16_t port() const;
  // TCP connections accepted so far, WebSocket or not.
  int connections() const;
  const std::vector<std::string>& log() const;
  // Pumps until the log holds `line` (anywhere); false at the deadline.
  bool wait_for(const std::string& line);

  void ping_all(const std::string& payload);
  void close_all();

  struct Shared;

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<Shared> shared_;
};

// Sends `request` as raw bytes and collects the answer until the peer closes; nothing when the
// connection is still open at the deadline.
std::optional<std::string> raw_exchange(boost::asio::io_context& io, std::uint16_t port,
                                        const std::string& request);

class TestClient {
 public:
  // Opens a TCP connection to 127.0.0.1:port and sends an upgrade for `target`, with an Origin when
  // one is given. Check upgraded() / status() for the outcome.
  TestClient(boost::asio::io_context& io, std::uint16_t port, const std::string& target,
             std::optional<std::string> origin = std::nullopt);
  ~TestClient();

  // Set when the TCP connection itself could not be made (refused, say).
  boost::system::error_code connect_error() const { return connect_error_; }
  bool upgraded() const { return upgraded_; }
  // The HTTP status of the answer to the upgrade (101 when it was accepted).
  unsigned status() const { return status_; }

  bool send_text(const std::string& payload);
  bool send_binary(const std::string& payload);
  bool send_ping(const std::string& payload);
  bool send_close();

  // The next Text/Binary message as "text X" / "binary X"; nothing at the deadline or after the end.
  std::optional<std::string> next_message(std::chrono::milliseconds limit = kPeerLimit);
  // Pumps until a Ping or Pong logged as "ping X" / "pong X" has been seen.
  bool wait_for_control(const std::string& line);
  // Pumps until the connection ended; answers "close-frame" when the peer sent a Close, "ended"
  // when it went without one, nothing at the deadline.
  std::optional<std::string> wait_for_end();

  // Drops the TCP connection without any Close.
  void drop();

 private:
  void read_next();
  bool run_write(const std::function<void(std::function<void(boost::system::error_code)>)>& start);

  boost::asio::io_context& io_;
  std::shared_ptr<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws_;
  boost::system::error_code connect_error_;
  bool upgraded_ = false;
  unsigned status_ = 0;
  std::shared_ptr<std::deque<std::string>> messages_ = std::make_shared<std::deque<std::string>>();
  std::shared_ptr<std::vector<std::string>> controls_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::optional<std::string>> end_ = std::make_shared<std::optional<std::string>>();
};

}  // namespace tessavo::devtools::testing
