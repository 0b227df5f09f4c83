#include "proxy/net/h2_server.hpp"
#include "common/use_tuple.hpp"

#include "proxy/deadline_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "proxy/net/http1_server.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// The socket side of a session: reads feed it, what it has to send is written, each request goes to
// the handler on a coroutine of its own.
class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(std::shared_ptr<TlsStream> stream, RequestHandler handler,
                  std::chrono::nanoseconds body_timeout)
      : stream_(std::move(stream)),
        handler_(std::move(handler)),
        wake_(stream_->get_executor()),
        deadlines_(DeadlineWatch::create(stream_->get_executor(), [this] { reset_late_bodies(); })),
        session_(
            [this](std::int32_t stream_id, HttpRequest request) { dispatch(stream_id, std::move(request)); },
            [this](Http2ServerSession::Clock::time_point when) { deadlines_->set(when); }, body_timeout) {}
  ~Http2Connection() { deadlines_->stop(); }

  Status init() { return session_.start(); }

  asio::awaitable<void> read_loop(std::string received) {
    auto self = shared_from_this();
    if (!feed(received)) co_return;
    std::vector<char> buffer(64 * 1024);
    while (!finished()) {
      auto [error, n] = co_await stream_->async_read_some(asio::buffer(buffer), kUseTuple);
      if (error) {
        if (error != asio::error::eof && error != asio::ssl::error::stream_truncated && error_.empty()) {
          error_ = describe_http1_error(error);
        }
        close();
        co_return;
      }
      if (!feed(std::string_view(buffer.data(), n))) co_return;
    }
  }

  asio::awaitable<void> write_loop() {
    auto self = shared_from_this();
    std::string out;
    while (!closed_) {
      out.clear();
      if (auto sent = session_.send(out, 256 * 1024); !sent.ok()) {
        fail(sent.error());
        co_return;
      }
      if (!out.empty()) {
        auto [error, written] = co_await asio::async_write(*stream_, asio::buffer(out), kUseTuple);
        if (error) {
          if (error_.empty()) error_ = describe_http1_error(error);
          close();
          co_return;
        }
        continue;
      }
      if (finished()) {
        close();
        co_return;
      }
      wake_.expires_at(asio::steady_timer::time_point::max());
      co_await wake_.async_wait(kUseTuple);
    }
  }

  const std::string& error() const { return error_; }

 private:
  bool finished() const { return closed_ || session_.finished(); }
  void notify() { wake_.cancel(); }
  void close() {
    if (closed_) return;
    closed_ = true;
    deadlines_->clear();
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(*stream_).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    boost::beast::get_lowest_layer(*stream_).socket().close(ignored);
    notify();
  }
  void fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    close();
  }
  bool feed(std::string_view bytes) {
    if (auto received = session_.receive(bytes); !received.ok()) {
      fail(received.error());
      return false;
    }
    notify();
    return true;
  }

  void dispatch(std::int32_t stream_id, HttpRequest request) {
    asio::co_spawn(stream_->get_executor(), serve_stream(shared_from_this(), stream_id, std::move(request)),
                   asio::detached);
  }

  // A request whose body does not end within the limit is reset, like a timed-out HTTP/1.1 read.
  void reset_late_bodies() {
    if (closed_) return;
    session_.reset_late_bodies(std::chrono::steady_clock::now());
    notify();
  }

  static asio::awaitable<void> serve_stream(std::shared_ptr<Http2Connection> self, std::int32_t stream_id,
                                            HttpRequest request) {
    auto answer = co_await self->handler_(std::move(request));
    if (self->closed_) co_return;
    if (!self->session_.has_stream(stream_id)) co_return;  // the client reset the stream meanwhile
    if (answer.ok()) {
      self->session_.respond(stream_id, std::move(answer).value());
    } else {
      self->session_.reset(stream_id);
    }
    self->notify();
  }

  std::shared_ptr<TlsStream> stream_;
  RequestHandler handler_;
  asio::steady_timer wake_;
  std::shared_ptr<DeadlineWatch> deadlines_;
  Http2ServerSession session_;
  bool closed_ = false;
  std::string error_;
};

asio::awaitable<void> run_reader(std::shared_ptr<Http2Connection> connection, std::string received) {
  co_await connection->read_loop(std::move(received));
}

asio::awaitable<void> run_writer(std::shared_ptr<Http2Connection> connection) {
  co_await connection->write_loop();
}

}  // namespace

asio::awaitable<std::string> serve_http2(std::shared_ptr<TlsStream> stream, std::string received,
                                         RequestHandler handler, std::chrono::nanoseconds body_timeout) {
  auto connection = std::make_shared<Http2Connection>(std::move(stream), std::move(handler), body_timeout);
  if (auto started = connection->init(); !started.ok()) co_return started.error();
  co_await (run_reader(connection, std::move(received)) && run_writer(connection));
  co_return connection->error();
}

}  // namespace tessavo::proxy::net
