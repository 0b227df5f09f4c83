#include "devtools/proxy_listener.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>

namespace tessavo::devtools {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The acceptor lives on its own strand: the accept loop and the stop both touch it only there.
struct DevToolsProxyListener::State {
  State(asio::any_io_executor runtime_executor, RelayOptions relay_options)
      : runtime(std::move(runtime_executor)),
        strand(asio::make_strand(runtime)),
        acceptor(strand),
        options(std::move(relay_options)) {}
  asio::any_io_executor runtime;
  asio::strand<asio::any_io_executor> strand;
  tcp::acceptor acceptor;
  RelayOptions options;
};

namespace {

// A failing accept (out of descriptors, say) is skipped; the pause keeps it from spinning a thread.
constexpr auto kPauseAfterFailedAccept = std::chrono::milliseconds(20);

void close_acceptor(DevToolsProxyListener::State& state) {
  boost::system::error_code ignored;
  state.acceptor.close(ignored);
}

asio::awaitable<void> close_on_strand(std::shared_ptr<DevToolsProxyListener::State> state) {
  close_acceptor(*state);
  co_return;
}

asio::awaitable<void> devtools_proxy_listener(std::shared_ptr<DevToolsProxyListener::State> state) {
  asio::steady_timer pause(state->strand);
  while (state->acceptor.is_open()) {
    // Each relay gets a strand of its own, so relays spread over the runtime's threads.
    auto [error, socket] =
        co_await state->acceptor.async_accept(asio::make_strand(state->runtime), kUseTuple);
    if (!state->acceptor.is_open()) break;
    if (error) {
      pause.expires_after(kPauseAfterFailedAccept);
      co_await pause.async_wait(kUseTuple);
      continue;
    }
    auto relay_strand = socket.get_executor();
    asio::co_spawn(relay_strand, devtools_proxy_connection(std::move(socket), state->options),
                   asio::detached);
  }
}

}  // namespace

Result<std::unique_ptr<DevToolsProxyListener>> DevToolsProxyListener::start(asio::any_io_executor runtime,
                                                                            std::uint16_t proxy_port,
                                                                            RelayOptions options) {
  auto state = std::make_shared<State>(std::move(runtime), std::move(options));
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), proxy_port);
  boost::system::error_code error;
  state->acceptor.open(endpoint.protocol(), error);
  if (!error) state->acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) state->acceptor.bind(endpoint, error);
  if (!error) state->acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return make_error(error.message());
  asio::co_spawn(state->strand, devtools_proxy_listener(state), asio::detached);
  return std::make_unique<DevToolsProxyListener>(std::move(state));
}

asio::awaitable<void> DevToolsProxyListener::stop() {
  // Completes on the caller's executor once the socket is closed on the acceptor's strand.
  co_await asio::co_spawn(state_->strand, close_on_strand(state_), asio::use_awaitable);
}

DevToolsProxyListener::~DevToolsProxyListener() {
  asio::post(state_->strand, [state = state_] { close_acceptor(*state); });
}

}  // namespace tessavo::devtools
