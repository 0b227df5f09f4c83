#include "ios/webinspector/devtools_client_socket.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>
#include <string_view>

#include "devtools/relay_addressing.hpp"

namespace tessavo::ios::webinspector {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// DevTools front ends send a short request head; this only stops one from growing without end.
constexpr std::uint32_t kMaxRequestHeadBytes = 64 * 1024;

std::optional<std::string_view> origin_of(const http::request<http::empty_body>& request) {
  auto it = request.find(http::field::origin);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

asio::awaitable<void> answer_forbidden(DevToolsSocket& ws, unsigned version) {
  http::response<http::string_body> response(http::status::forbidden, version);
  response.set(http::field::content_type, "text/plain");
  response.set(http::field::connection, "close");
  response.body() = "Origin not allowed\n";
  response.prepare_payload();
  co_await http::async_write(ws.next_layer(), response, kUseTuple);
  boost::system::error_code ignored;
  ws.next_layer().socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<DevToolsSocket>>> accept_devtools_client(
    asio::ip::tcp::socket socket, std::vector<std::string> allowed_origins,
    std::chrono::milliseconds handshake_timeout) {
  auto ws = std::make_unique<DevToolsSocket>(std::move(socket));
  ws->next_layer().expires_after(handshake_timeout);

  // Read here rather than inside the facility's accept, so that the Origin is judged before the upgrade.
  beast::flat_buffer head_buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxRequestHeadBytes);
  auto [read_error, head_bytes] = co_await http::async_read(ws->next_layer(), head_buffer, parser, kUseTuple);
  if (read_error) co_return make_error("reading the WebSocket upgrade: " + read_error.message());
  http::request<http::empty_body> request = parser.release();
  // A page in a browser must not drive a phone's page through this port.
  const auto origin = origin_of(request);
  if (websocket::is_upgrade(request) && !devtools::origin_allowed(origin, allowed_origins)) {
    co_await answer_forbidden(*ws, request.version());
    co_return make_error("WebSocket upgrade refused: origin " + std::string(*origin) + " is not allowed");
  }

  ws->set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.erase(http::field::server); }));
  auto [accept_error] = co_await ws->async_accept(request, kUseTuple);
  if (accept_error) co_return make_error("WebSocket handshake: " + accept_error.message());

  // From here the session has no idle limit: a page may stay quiet for as long as it likes.
  ws->next_layer().expires_never();
  ws->set_option(
      websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
  ws->read_message_max(kMaxClientMessageBytes);
  ws->auto_fragment(false);
  co_return std::move(ws);
}

}  // namespace tessavo::ios::webinspector
