#include "devtools/proxy_connection.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <optional>

namespace tessavo::devtools {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using WebSocket = websocket::stream<tcp::socket>;

// DevTools front ends send a short request head; this only stops a client from growing it without end.
constexpr std::uint32_t kMaxRequestHeadBytes = 64 * 1024;
// Pings and pongs waiting for the other side; a peer that floods them faster than the other side
// takes them ends its relay instead of growing this queue.
constexpr std::size_t kMaxPendingControlFrames = 64;
// Bigger writes than the facility's 4 KiB default: fewer system calls for large messages.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
// An emptied read buffer above this size is given back, so that one big message does not keep an
// idle session's memory.
constexpr std::size_t kKeptBufferBytes = 1024 * 1024;

struct ControlFrame {
  websocket::frame_type kind;
  websocket::ping_data payload;
};

struct Side {
  explicit Side(tcp::socket socket) : ws(std::move(socket)) {}
  WebSocket ws;
  std::deque<ControlFrame> pending_control;
  bool sending_control = false;
};

// Both connections of one relay. Everything here runs on the strand both sockets are bound to.
struct Relay {
  Relay(tcp::socket client_socket, tcp::socket target_socket)
      : client(std::move(client_socket)), target(std::move(target_socket)) {}

  Side client;
  Side target;
  bool ended = false;

  // Closing the sockets makes whatever the other direction is waiting for fail at once.
  void end() {
    if (ended) return;
    ended = true;
    boost::system::error_code ignored;
    client.ws.next_layer().close(ignored);
    target.ws.next_layer().close(ignored);
  }
};

void send_next_control(std::shared_ptr<Relay> relay, Side& to) {
  if (relay->ended || to.pending_control.empty()) {
    to.sending_control = false;
    return;
  }
  to.sending_control = true;
  ControlFrame frame = to.pending_control.front();
  to.pending_control.pop_front();
  auto sent = [relay, &to](boost::system::error_code error) {
    if (error) {
      to.sending_control = false;
      relay->end();
      return;
    }
    send_next_control(relay, to);
  };
  if (frame.kind == websocket::frame_type::ping) {
    to.ws.async_ping(frame.payload, std::move(sent));
  } else {
    to.ws.async_pong(frame.payload, std::move(sent));
  }
}

// The facility consumes Ping and Pong inside its reads; they are passed on from its control callback,
// at most one in flight per side.
void forward_control_frames(const std::shared_ptr<Relay>& relay, Side& from, Side& to) {
  from.ws.control_callback(
      [weak = std::weak_ptr<Relay>(relay), &to](websocket::frame_type kind, beast::string_view payload) {
        if (kind == websocket::frame_type::close) return;  // a Close ends the read; it is not passed on
        auto relay = weak.lock();
        if (!relay || relay->ended) return;
        if (to.pending_control.size() >= kMaxPendingControlFrames) {
          relay->end();
          return;
        }
        to.pending_control.push_back({kind, websocket::ping_data(payload.data(), payload.size())});
        if (!to.sending_control) send_next_control(relay, to);
      });
}

// One direction: each message is written out before the next one is read from the same side.
asio::awaitable<void> pass_messages(std::shared_ptr<Relay> relay, bool client_to_target) {
  Side& from = client_to_target ? relay->client : relay->target;
  Side& to = client_to_target ? relay->target : relay->client;
  beast::flat_buffer buffer;
  for (;;) {
    // A Close from the peer completes the read with an error, so it is never forwarded.
    auto [read_error, read_bytes] = co_await from.ws.async_read(buffer, kUseTuple);
    if (read_error || relay->ended) break;
    to.ws.binary(from.ws.got_binary());
    auto [write_error, written] = co_await to.ws.async_write(buffer.data(), kUseTuple);
    if (write_error) break;
    buffer.consume(buffer.size());
    if (buffer.capacity() > kKeptBufferBytes) buffer.shrink_to_fit();
  }
  relay->end();
}

std::optional<std::string_view> origin_header(const http::request<http::empty_body>& request) {
  auto it = request.find(http::field::origin);
  if (it == request.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

asio::awaitable<void> refuse_origin(tcp::socket& socket, unsigned version) {
  http::response<http::string_body> response(http::status::forbidden, version);
  response.set(http::field::content_type, "text/plain");
  response.set(http::field::connection, "close");
  response.body() = "Origin not allowed\n";
  response.prepare_payload();
  co_await http::async_write(socket, response, kUseTuple);
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

void apply_relay_limits(WebSocket& ws) {
  ws.read_message_max(kMaxRelayedMessageBytes);
  ws.auto_fragment(false);
  ws.write_buffer_bytes(kWriteBufferBytes);
}

}  // namespace

asio::awaitable<void> devtools_proxy_connection(tcp::socket client_socket, RelayOptions options) {
  tcp::socket target_socket(client_socket.get_executor());
  auto relay = std::make_shared<Relay>(std::move(client_socket), std::move(target_socket));

  // The request is read here rather than inside the facility's accept so that the Origin can be
  // refused before the upgrade and the path taken from it.
  beast::flat_buffer head_buffer;
  http::request_parser<http::empty_body> parser;
  parser.header_limit(kMaxRequestHeadBytes);
  auto [read_error, head_bytes] =
      co_await http::async_read(relay->client.ws.next_layer(), head_buffer, parser, kUseTuple);
  if (read_error) co_return;
  http::request<http::empty_body> request = parser.release();
  // A page in a browser must not reach a phone's page through this port.
  if (websocket::is_upgrade(request) && !origin_allowed(origin_header(request), options.allowed_origins)) {
    co_await refuse_origin(relay->client.ws.next_layer(), request.version());
    co_return;
  }
  const std::string path = relayed_path(std::string_view(request.target().data(), request.target().size()));

  relay->client.ws.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.erase(http::field::server); }));
  // A request that is not an upgrade is answered by the facility with an error status and fails here,
  // before the target is contacted.
  auto [accept_error] = co_await relay->client.ws.async_accept(request, kUseTuple);
  if (accept_error) co_return;

  const auto address = parse_ws_url(target_url(options.target_port, path));
  if (!address) co_return;
  boost::system::error_code address_error;
  const auto target_ip = asio::ip::make_address(address->host, address_error);
  if (address_error) co_return;
  auto [connect_error] = co_await relay->target.ws.next_layer().async_connect(
      tcp::endpoint(target_ip, address->port), kUseTuple);
  if (connect_error) co_return;
  // Built from the address alone: none of the client's headers (its Origin above all) go to the target.
  relay->target.ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& request) { request.erase(http::field::user_agent); }));
  auto [handshake_error] =
      co_await relay->target.ws.async_handshake(address->host_header, address->target, kUseTuple);
  if (handshake_error) co_return;

  apply_relay_limits(relay->client.ws);
  apply_relay_limits(relay->target.ws);
  forward_control_frames(relay, relay->client, relay->target);
  forward_control_frames(relay, relay->target, relay->client);

  using namespace asio::experimental::awaitable_operators;
  co_await (pass_messages(relay, true) || pass_messages(relay, false));
  relay->end();
}

}  // namespace tessavo::devtools
