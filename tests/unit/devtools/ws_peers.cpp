#include "tests/unit/devtools/ws_peers.hpp"
#include "common/use_tuple.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

namespace tessavo::devtools::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr std::uint64_t kPeerMessageMax = 64ull * 1024 * 1024;
// Sessions and messages one test makes; far above what any test needs.
constexpr int kMaxSessions = 1000;
constexpr int kMaxMessagesPerSession = 100000;

const tcp::endpoint kLoopbackAnyPort(asio::ip::address_v4::loopback(), 0);

std::string shown(const std::string& payload) {
  return payload.size() <= 64 ? payload : std::to_string(payload.size()) + " bytes";
}

std::string as_text(beast::string_view view) {
  return std::string(view.data(), view.size());
}
}  // namespace

bool pump_until(asio::io_context& io, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_for(10ms);
  }
  return done();
}

std::uint16_t free_loopback_port() {
  asio::io_context io;
  tcp::acceptor probe(io, kLoopbackAnyPort);
  return probe.local_endpoint().port();
}

// ---- fake target ----

struct TargetSession {
  explicit TargetSession(tcp::socket socket, int number) : ws(std::move(socket)), number(number) {}
  websocket::stream<tcp::socket> ws;
  int number;
};

struct FakeTarget::Shared {
  explicit Shared(asio::io_context& io) : acceptor(io, kLoopbackAnyPort) {}
  tcp::acceptor acceptor;
  int connections = 0;
  std::vector<std::string> log;
  std::vector<std::weak_ptr<TargetSession>> sessions;

  void note(const TargetSession& session, const std::string& what) {
    log.push_back("#" + std::to_string(session.number) + " " + what);
  }
};

namespace {

asio::awaitable<void> serve_target_session(std::shared_ptr<FakeTarget::Shared> shared,
                                           std::shared_ptr<TargetSession> session) {
  beast::flat_buffer buffer;
  http::request<http::empty_body> request;
  auto [read_error, head_bytes] =
      co_await http::async_read(session->ws.next_layer(), buffer, request, kUseTuple);
  if (read_error) {
    shared->note(*session, "ended");
    co_return;
  }
  auto origin = request.find(http::field::origin);
  shared->note(*session, "open " + as_text(request.target()) +
                             " origin=" + (origin == request.end() ? "none" : as_text(origin->value())));
  auto [accept_error] = co_await session->ws.async_accept(request, kUseTuple);
  if (accept_error) {
    shared->note(*session, "ended");
    co_return;
  }
  session->ws.read_message_max(kPeerMessageMax);
  session->ws.control_callback([weak = std::weak_ptr(shared), number = session->number](
                                   websocket::frame_type kind, beast::string_view payload) {
    auto shared = weak.lock();
    if (!shared || kind == websocket::frame_type::close) return;
    shared->log.push_back("#" + std::to_string(number) + " " +
                          (kind == websocket::frame_type::ping ? "ping " : "pong ") + as_text(payload));
  });
  for (int i = 0; i < kMaxMessagesPerSession; ++i) {
    buffer.consume(buffer.size());
    auto [error, bytes] = co_await session->ws.async_read(buffer, kUseTuple);
    if (error) {
      shared->note(*session, error == websocket::error::closed ? "close-frame" : "ended");
      co_return;
    }
    const std::string payload = beast::buffers_to_string(buffer.data());
    shared->note(*session, (session->ws.got_text() ? "text " : "binary ") + shown(payload));
    session->ws.text(session->ws.got_text());
    auto [write_error, written] = co_await session->ws.async_write(buffer.data(), kUseTuple);
    if (write_error) {
      shared->note(*session, "ended");
      co_return;
    }
  }
}

asio::awaitable<void> accept_target_sessions(std::shared_ptr<FakeTarget::Shared> shared) {
  for (int number = 1; number <= kMaxSessions; ++number) {
    auto [error, socket] = co_await shared->acceptor.async_accept(kUseTuple);
    if (error) co_return;
    ++shared->connections;
    auto session = std::make_shared<TargetSession>(std::move(socket), number);
    shared->sessions.push_back(session);
    asio::co_spawn(shared->acceptor.get_executor(), serve_target_session(shared, session), asio::detached);
  }
}

}  // namespace

FakeTarget::FakeTarget(asio::io_context& io) : io_(io), shared_(std::make_shared<Shared>(io)) {
  asio::co_spawn(io, accept_target_sessions(shared_), asio::detached);
}

FakeTarget::~FakeTarget() {
  boost::system::error_code ignored;
  shared_->acceptor.close(ignored);
  for (auto& weak : shared_->sessions) {
    if (auto session = weak.lock()) session->ws.next_layer().close(ignored);
  }
}

std::uint16_t FakeTarget::port() const {
  return shared_->acceptor.local_endpoint().port();
}

int FakeTarget::connections() const {
  return shared_->connections;
}

const std::vector<std::string>& FakeTarget::log() const {
  return shared_->log;
}

bool FakeTarget::wait_for(const std::string& line) {
  return pump_until(
      io_, [&] { return std::find(shared_->log.begin(), shared_->log.end(), line) != shared_->log.end(); });
}

void FakeTarget::ping_all(const std::string& payload) {
  for (auto& weak : shared_->sessions) {
    if (auto session = weak.lock()) {
      session->ws.async_ping(websocket::ping_data(payload.data(), payload.size()),
                             [session](boost::system::error_code) {});
    }
  }
}

void FakeTarget::close_all() {
  for (auto& weak : shared_->sessions) {
    if (auto session = weak.lock()) {
      session->ws.async_close(websocket::close_code::normal, [session](boost::system::error_code) {});
    }
  }
}

// ---- raw exchange ----

std::optional<std::string> raw_exchange(asio::io_context& io, std::uint16_t port,
                                        const std::string& request) {
  auto socket = std::make_shared<tcp::socket>(io);
  auto received = std::make_shared<std::string>();
  auto finished = std::make_shared<bool>(false);
  auto chunk = std::make_shared<std::array<char, 4096>>();
  auto connected = std::make_shared<std::optional<boost::system::error_code>>();
  socket->async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                        [connected](boost::system::error_code error) { *connected = error; });
  if (!pump_until(io, [&] { return connected->has_value(); }) || **connected) return std::nullopt;
  asio::write(*socket, asio::buffer(request));
  // Reads until the peer closes; each read re-arms the next one.
  struct Reader {
    std::shared_ptr<tcp::socket> socket;
    std::shared_ptr<std::string> received;
    std::shared_ptr<bool> finished;
    std::shared_ptr<std::array<char, 4096>> chunk;
    void operator()(boost::system::error_code error, std::size_t bytes) const {
      received->append(chunk->data(), bytes);
      if (error) {
        *finished = true;
        return;
      }
      socket->async_read_some(asio::buffer(*chunk), *this);
    }
  };
  Reader reader{socket, received, finished, chunk};
  socket->async_read_some(asio::buffer(*chunk), reader);
  const bool closed = pump_until(io, [&] { return *finished; });
  boost::system::error_code ignored;
  socket->close(ignored);
  if (!closed) return std::nullopt;
  return *received;
}

// ---- client ----

namespace {

using ClientStream = websocket::stream<beast::tcp_stream>;

void keep_reading(std::shared_ptr<ClientStream> ws, std::shared_ptr<std::deque<std::string>> messages,
                  std::shared_ptr<std::optional<std::string>> end) {
  auto buffer = std::make_shared<beast::flat_buffer>();
  ws->async_read(*buffer, [ws, messages, end, buffer](boost::system::error_code error, std::size_t) {
    if (error) {
      *end = error == websocket::error::closed ? "close-frame" : "ended";
      return;
    }
    messages->push_back((ws->got_text() ? "text " : "binary ") + beast::buffers_to_string(buffer->data()));
    keep_reading(ws, messages, end);
  });
}

}  // namespace

TestClient::TestClient(asio::io_context& io, std::uint16_t port, const std::string& target,
                       std::optional<std::string> origin)
    : io_(io), ws_(std::make_shared<ClientStream>(io)) {
  auto connected = std::make_shared<std::optional<boost::system::error_code>>();
  beast::get_lowest_layer(*ws_).async_connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), port),
      [connected](boost::system::error_code error) { *connected = error; });
  if (!pump_until(io_, [&] { return connected->has_value(); })) {
    connect_error_ = asio::error::timed_out;
    return;
  }
  connect_error_ = **connected;
  if (connect_error_) return;
  if (origin) {
    ws_->set_option(websocket::stream_base::decorator(
        [origin = *origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
  }
  ws_->read_message_max(kPeerMessageMax);
  ws_->control_callback([controls = controls_](websocket::frame_type kind, beast::string_view payload) {
    if (kind == websocket::frame_type::close) return;
    controls->push_back((kind == websocket::frame_type::ping ? "ping " : "pong ") + as_text(payload));
  });
  auto response = std::make_shared<websocket::response_type>();
  auto handshake = std::make_shared<std::optional<boost::system::error_code>>();
  ws_->async_handshake(*response, "127.0.0.1:" + std::to_string(port), target,
                       [handshake, response](boost::system::error_code error) { *handshake = error; });
  if (!pump_until(io_, [&] { return handshake->has_value(); })) return;
  status_ = response->result_int();
  upgraded_ = !**handshake;
  if (upgraded_) keep_reading(ws_, messages_, end_);
}

TestClient::~TestClient() {
  drop();
}

void TestClient::drop() {
  boost::system::error_code ignored;
  beast::get_lowest_layer(*ws_).socket().close(ignored);
}

bool TestClient::run_write(const std::function<void(std::function<void(boost::system::error_code)>)>& start) {
  auto done = std::make_shared<std::optional<boost::system::error_code>>();
  start([done](boost::system::error_code error) { *done = error; });
  // Writes are expected to finish; the long limit only covers large messages on a loaded machine.
  return pump_until(
             io_, [&] { return done->has_value(); }, 60s) &&
         !**done;
}

bool TestClient::send_text(const std::string& payload) {
  return run_write([&](auto handler) {
    ws_->text(true);
    ws_->async_write(asio::buffer(payload),
                     [ws = ws_, handler](boost::system::error_code error, std::size_t) { handler(error); });
  });
}

bool TestClient::send_binary(const std::string& payload) {
  return run_write([&](auto handler) {
    ws_->binary(true);
    ws_->async_write(asio::buffer(payload),
                     [ws = ws_, handler](boost::system::error_code error, std::size_t) { handler(error); });
  });
}

bool TestClient::send_ping(const std::string& payload) {
  return run_write([&](auto handler) {
    ws_->async_ping(websocket::ping_data(payload.data(), payload.size()),
                    [ws = ws_, handler](boost::system::error_code error) { handler(error); });
  });
}

bool TestClient::send_close() {
  return run_write([&](auto handler) {
    ws_->async_close(websocket::close_code::normal,
                     [ws = ws_, handler](boost::system::error_code error) { handler(error); });
  });
}

std::optional<std::string> TestClient::next_message(std::chrono::milliseconds limit) {
  if (!pump_until(
          io_, [&] { return !messages_->empty() || end_->has_value(); }, limit) ||
      messages_->empty()) {
    return std::nullopt;
  }
  std::string message = std::move(messages_->front());
  messages_->pop_front();
  return message;
}

bool TestClient::wait_for_control(const std::string& line) {
  return pump_until(
      io_, [&] { return std::find(controls_->begin(), controls_->end(), line) != controls_->end(); });
}

std::optional<std::string> TestClient::wait_for_end() {
  if (!pump_until(io_, [&] { return end_->has_value(); })) return std::nullopt;
  return *end_;
}

}  // namespace tessavo::devtools::testing
