#include "tests/fakes/ios_device/page_socket.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <thread>

#include "devtools/relay_addressing.hpp"

namespace tessavo::fakes {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

struct PageSocket::State {
  asio::io_context io{1};
  websocket::stream<beast::tcp_stream> ws{io};
  beast::flat_buffer incoming;
  std::deque<std::string> outgoing;
  bool writing = false;
  std::function<void(std::string)> on_message;
  std::thread thread;
};

namespace {

using State = PageSocket::State;

void read_next(const std::shared_ptr<State>& state) {
  state->ws.async_read(state->incoming, [state](boost::system::error_code error, std::size_t) {
    if (error) return;
    state->on_message(beast::buffers_to_string(state->incoming.data()));
    state->incoming.consume(state->incoming.size());
    read_next(state);
  });
}

void write_next(const std::shared_ptr<State>& state) {
  if (state->outgoing.empty()) {
    state->writing = false;
    return;
  }
  state->writing = true;
  state->ws.text(true);
  state->ws.async_write(asio::buffer(state->outgoing.front()),
                        [state](boost::system::error_code error, std::size_t) {
                          if (error) return;
                          state->outgoing.pop_front();
                          write_next(state);
                        });
}

}  // namespace

Result<std::unique_ptr<PageSocket>> PageSocket::open(const std::string& url,
                                                     std::function<void(std::string)> on_message) {
  auto address = devtools::parse_ws_url(url);
  if (!address) return make_error("not a ws:// address: " + url);
  auto state = std::make_shared<State>();
  state->on_message = std::move(on_message);
  boost::system::error_code error;
  const auto ip = asio::ip::make_address(address->host, error);
  if (error) return make_error("not an IP address: " + address->host);
  state->ws.next_layer().expires_after(std::chrono::seconds(5));
  state->ws.next_layer().connect(asio::ip::tcp::endpoint(ip, address->port), error);
  if (!error) state->ws.handshake(address->host_header, address->target, error);
  if (error) return make_error("opening " + url + ": " + error.message());
  state->ws.next_layer().expires_never();
  state->ws.read_message_max(64u << 20);
  read_next(state);
  state->thread = std::thread([state] { state->io.run(); });
  return std::unique_ptr<PageSocket>(new PageSocket(state));
}

PageSocket::PageSocket(std::shared_ptr<State> state) : state_(std::move(state)) {}

PageSocket::~PageSocket() {
  asio::post(state_->io, [state = state_] {
    boost::system::error_code ignored;
    state->ws.next_layer().socket().close(ignored);
  });
  state_->thread.join();
  // Handlers left on the runtime hold the state; they go with it here, not on a later thread.
  state_->io.stop();
}

void PageSocket::send(std::string text) {
  asio::post(state_->io, [state = state_, text = std::move(text)]() mutable {
    state->outgoing.push_back(std::move(text));
    if (!state->writing) write_next(state);
  });
}

}  // namespace tessavo::fakes
