#pragma once
// The accept loop of a running server and its shutdown signal. The signal's sender lives in the
// server's handle; signalling (or dropping the sender) closes the listener, which frees the port.
// Connections accepted before carry on.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "proxy/state.hpp"

namespace tessavo::proxy::net {

struct AcceptControl {
  AcceptControl(boost::asio::ip::tcp::acceptor acceptor, boost::asio::any_io_executor io)
      : acceptor(std::move(acceptor)), io(std::move(io)) {}
  boost::asio::ip::tcp::acceptor acceptor;  // bound to a strand: touched only there
  boost::asio::any_io_executor io;          // where accepted connections run (each on its own strand)
  std::atomic<bool> stopped{false};
};

class ShutdownSender {
 public:
  explicit ShutdownSender(std::shared_ptr<AcceptControl> control) : control_(std::move(control)) {}
  ~ShutdownSender() { signal(); }
  ShutdownSender(const ShutdownSender&) = delete;
  ShutdownSender& operator=(const ShutdownSender&) = delete;
  void signal();

 private:
  std::shared_ptr<AcceptControl> control_;
};

// An event loop that connections are handed to, with the upstream client of that loop.
struct ConnectionLoop {
  boost::asio::any_io_executor executor;
  std::shared_ptr<UpstreamClient> client;
};

// Accepts until the shutdown signal; each connection runs as a task of its own with a copy of state,
// on the next of `loops` in turn (with that loop's client), or on a strand of its own when there are
// none.
boost::asio::awaitable<void> run_accept_loop(std::shared_ptr<AcceptControl> control, ProxyState state,
                                             std::vector<ConnectionLoop> loops);

}  // namespace tessavo::proxy::net
