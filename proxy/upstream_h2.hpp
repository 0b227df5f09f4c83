#pragma once
// One HTTP/2 connection to an upstream server, shared by every request for that host and port.
// The nghttp2 session lives on the connection's own strand; requests from other strands are handed
// over and answered on their own executors. Each stream keeps its own deadlines.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "proxy/http_message.hpp"
#include "proxy/net/h2_server.hpp"

namespace tessavo::proxy {

struct UpstreamH2Request {
  HttpRequest request;
  std::string scheme;
  std::string authority;
  std::string path_and_query;
  std::chrono::nanoseconds head_timeout{};
  std::optional<std::chrono::nanoseconds> body_timeout;
};

// Where one exchange's outcome lands. The connection fills it and wakes the waiting coroutine by
// cancelling `wake` on that coroutine's own executor.
struct UpstreamH2Waiter {
  explicit UpstreamH2Waiter(boost::asio::any_io_executor executor) : wake(std::move(executor)) {}
  boost::asio::steady_timer wake;
  std::atomic<bool> done{false};
  std::string error;  // empty on success
  HttpResponse response;
};

class UpstreamH2Connection {
 public:
  virtual ~UpstreamH2Connection() = default;
  // Starts the session on a stream whose TLS handshake chose "h2"; the stream's executor must be a
  // strand of its own, or a single-threaded loop.
  static std::shared_ptr<UpstreamH2Connection> start(std::shared_ptr<net::TlsStream> stream,
                                                     std::chrono::seconds idle_timeout);
  // Whether new requests may still go on this connection.
  virtual bool usable() const = 0;
  virtual void submit(UpstreamH2Request request, std::shared_ptr<UpstreamH2Waiter> waiter) = 0;
};

// Sends one request and waits for its outcome.
boost::asio::awaitable<Result<HttpResponse>> h2_exchange(std::shared_ptr<UpstreamH2Connection> connection,
                                                         UpstreamH2Request request);

}  // namespace tessavo::proxy
