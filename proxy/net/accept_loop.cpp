#include "proxy/net/accept_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "proxy/net/client_connection.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;

void ShutdownSender::signal() {
  if (!control_) return;
  auto control = std::move(control_);
  if (control->stopped.exchange(true)) return;
  asio::post(control->acceptor.get_executor(), [control] {
    boost::system::error_code ignored;
    control->acceptor.close(ignored);
  });
}

asio::awaitable<void> run_accept_loop(std::shared_ptr<AcceptControl> control, ProxyState state,
                                      std::vector<ConnectionLoop> loops) {
  constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
  std::size_t next = 0;
  while (!control->stopped) {
    const ConnectionLoop* loop = loops.empty() ? nullptr : &loops[next++ % loops.size()];
    asio::any_io_executor target =
        loop ? loop->executor : asio::any_io_executor(asio::make_strand(control->io));
    auto [error, socket] = co_await control->acceptor.async_accept(target, use_tuple);
    if (control->stopped) break;
    if (error) {
      if (error == asio::error::operation_aborted) break;
      // Out of descriptors and the like: retry after a short pause rather than spin.
      asio::steady_timer pause(control->acceptor.get_executor(), std::chrono::milliseconds(20));
      co_await pause.async_wait(use_tuple);
      continue;
    }
    auto executor = socket.get_executor();
    ProxyState connection_state = state;
    if (loop) connection_state.client = loop->client;
    asio::co_spawn(executor, serve_client_connection(std::move(socket), std::move(connection_state)),
                   asio::detached);
  }
  boost::system::error_code ignored;
  control->acceptor.close(ignored);
}

}  // namespace tessavo::proxy::net
