#include "proxy/net/tunnel.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "proxy/net/log_line.hpp"
#include "proxy/net/request_target.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// One direction: read until the end of the stream, then shut the other side for writing.
asio::awaitable<void> relay(tcp::socket& from, tcp::socket& to) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto [read_error, n] = co_await from.async_read_some(asio::buffer(buffer), kUseTuple);
    if (read_error) {
      boost::system::error_code ignored;
      if (read_error == asio::error::eof) {
        to.shutdown(tcp::socket::shutdown_send, ignored);
      } else {
        // An error ends the whole relay.
        from.close(ignored);
        to.close(ignored);
      }
      co_return;
    }
    auto [write_error, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), kUseTuple);
    if (write_error) {
      boost::system::error_code ignored;
      from.close(ignored);
      to.close(ignored);
      co_return;
    }
  }
}

asio::awaitable<boost::system::error_code> resolve_and_connect(tcp::resolver& resolver, tcp::socket& server,
                                                               std::string name, std::string port) {
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(name, port, kUseTuple);
  if (resolve_error) co_return resolve_error;
  if (endpoints.empty()) co_return asio::error::host_not_found;
  // The addresses in the resolver's order, until one connects.
  auto [connect_error, endpoint] = co_await asio::async_connect(server, endpoints, kUseTuple);
  co_return connect_error;
}

struct Connected {
  boost::system::error_code error;
  bool timed_out = false;
};

asio::awaitable<Connected> connect_within(tcp::socket& server, const std::string& host,
                                          std::chrono::nanoseconds timeout) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  timer.expires_after(timeout);
  std::string name = authority_hostname(host);
  auto port = authority_port(host);
  if (!port) co_return Connected{asio::error::invalid_argument, false};
  tcp::resolver resolver(executor);
  auto result = co_await (resolve_and_connect(resolver, server, name, std::to_string(*port)) ||
                          timer.async_wait(kUseTuple));
  if (result.index() == 1) co_return Connected{{}, true};
  co_return Connected{std::get<0>(result), false};
}

}  // namespace

asio::awaitable<void> tunnel_task(tcp::socket client, std::string pending, std::string host,
                                  std::chrono::nanoseconds connect_timeout) {
  tcp::socket server(client.get_executor());
  auto connected = co_await connect_within(server, host, connect_timeout);
  if (connected.timed_out) {
    log_line("Tunnel connect timeout for " + host);
    co_return;
  }
  if (connected.error) {
    std::string text = connected.error == asio::error::host_not_found ? "could not resolve to any address"
                                                                      : connected.error.message();
    log_line("Tunnel connect error for " + host + ": " + text);
    co_return;
  }
  if (!pending.empty()) {
    auto [write_error, written] = co_await asio::async_write(server, asio::buffer(pending), kUseTuple);
    if (write_error) co_return;
  }
  co_await (relay(client, server) && relay(server, client));
}

}  // namespace tessavo::proxy::net
