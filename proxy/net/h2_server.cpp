#include "proxy/net/h2_server.hpp"
#include "common/use_tuple.hpp"

#include "proxy/deadline_watch.hpp"

#include <nghttp2/nghttp2.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <map>
#include <memory>

#include "proxy/net/http1_server.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::int32_t kWindowSize = 16 * 1024 * 1024;

struct StreamState {
  HttpRequest request;
  bool dispatched = false;
  bool head_request = false;
  std::string response_body;
  std::size_t sent = 0;
  // Until the request's end arrives; max once it has.
  std::chrono::steady_clock::time_point body_deadline = std::chrono::steady_clock::time_point::max();
};

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
 public:
  Http2Connection(std::shared_ptr<TlsStream> stream, RequestHandler handler,
                  std::chrono::nanoseconds body_timeout)
      : stream_(std::move(stream)),
        handler_(std::move(handler)),
        body_timeout_(body_timeout),
        wake_(stream_->get_executor()),
        deadlines_(DeadlineWatch::create(stream_->get_executor(), [this] { reset_late_bodies(); })) {}
  ~Http2Connection() {
    deadlines_->stop();
    if (session_) nghttp2_session_del(session_);
  }

  bool init() {
    nghttp2_session_callbacks* callbacks = nullptr;
    if (nghttp2_session_callbacks_new(&callbacks) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data_chunk);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame_recv);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_stream_close);
    int rv = nghttp2_session_server_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256},
                                         {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindowSize}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, 2);
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kWindowSize);
    return true;
  }

  asio::awaitable<void> read_loop(std::string received) {
    auto self = shared_from_this();
    if (!feed(received.data(), received.size())) co_return;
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
      if (!feed(buffer.data(), n)) co_return;
    }
  }

  asio::awaitable<void> write_loop() {
    auto self = shared_from_this();
    std::string out;
    while (!closed_) {
      out.clear();
      for (;;) {
        const std::uint8_t* data = nullptr;
        auto n = nghttp2_session_mem_send(session_, &data);
        if (n < 0) {
          fail(nghttp2_strerror(static_cast<int>(n)));
          co_return;
        }
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        if (out.size() >= 256 * 1024) break;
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
  bool finished() const {
    return closed_ || (!nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_));
  }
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
  bool feed(const char* data, std::size_t size) {
    if (size == 0) return true;
    auto rv = nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(data), size);
    if (rv < 0) {
      fail(nghttp2_strerror(static_cast<int>(rv)));
      return false;
    }
    notify();
    return true;
  }

  void dispatch(std::int32_t stream_id, StreamState& state) {
    if (state.dispatched) return;
    state.dispatched = true;
    state.body_deadline = std::chrono::steady_clock::time_point::max();
    state.head_request = iequals_ascii(state.request.method, "HEAD");
    asio::co_spawn(stream_->get_executor(),
                   serve_stream(shared_from_this(), stream_id, std::move(state.request)), asio::detached);
  }

  // A request whose body does not end within the limit is reset, like a timed-out HTTP/1.1 read.
  // One timer watches every stream: set for the earliest deadline when a stream brings an earlier
  // one, moved on only when it fires, so a request costs no timer operation of its own.
  void limit_body(StreamState& state) {
    state.body_deadline = std::chrono::steady_clock::now() + body_timeout_;
    if (state.body_deadline < watched_until_) {
      watched_until_ = state.body_deadline;
      deadlines_->set(watched_until_);
    }
  }

  void reset_late_bodies() {
    if (closed_) return;
    const auto now = std::chrono::steady_clock::now();
    watched_until_ = std::chrono::steady_clock::time_point::max();
    bool reset_any = false;
    for (auto& [stream_id, state] : streams_) {
      if (state.body_deadline > now) {
        watched_until_ = std::min(watched_until_, state.body_deadline);
        continue;
      }
      state.body_deadline = std::chrono::steady_clock::time_point::max();
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
      reset_any = true;
    }
    if (watched_until_ != std::chrono::steady_clock::time_point::max()) deadlines_->set(watched_until_);
    if (reset_any) notify();
  }

  static asio::awaitable<void> serve_stream(std::shared_ptr<Http2Connection> self, std::int32_t stream_id,
                                            HttpRequest request) {
    auto answer = co_await self->handler_(std::move(request));
    if (self->closed_) co_return;
    auto found = self->streams_.find(stream_id);
    if (found == self->streams_.end()) co_return;  // the client reset the stream meanwhile
    if (!answer.ok()) {
      nghttp2_submit_rst_stream(self->session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
      self->notify();
      co_return;
    }
    self->submit_response(stream_id, found->second, std::move(answer).value());
    self->notify();
  }

  void submit_response(std::int32_t stream_id, StreamState& state, HttpResponse response) {
    auto headers = http2_response_headers(response.headers);
    std::string status = std::to_string(response.status);
    std::vector<nghttp2_nv> nva;
    nva.reserve(headers.size() + 1);
    auto add = [&](const std::string& name, const std::string& value) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                               reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                               value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    static const std::string kStatus = ":status";
    add(kStatus, status);
    for (const auto& [name, value] : headers) add(name, value);
    state.response_body = std::move(response.body);
    state.sent = 0;
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    bool bodiless = response.status == 204 || response.status == 304 || state.head_request;
    int rv =
        nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), bodiless ? nullptr : &provider);
    if (rv != 0) nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    auto found = self->streams_.find(stream_id);
    if (found == self->streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    auto& state = found->second;
    std::size_t n = std::min(length, state.response_body.size() - state.sent);
    std::memcpy(buf, state.response_body.data() + state.sent, n);
    state.sent += n;
    if (state.sent == state.response_body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto& state = self->streams_[frame->hd.stream_id];
      state.request.version = 20;
      self->limit_body(state);
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen, std::uint8_t,
                       void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    auto found = self->streams_.find(frame->hd.stream_id);
    if (found == self->streams_.end()) return 0;
    auto& request = found->second.request;
    std::string_view key(reinterpret_cast<const char*>(name), namelen);
    std::string text(reinterpret_cast<const char*>(value), valuelen);
    if (key == ":method") {
      request.method = std::move(text);
    } else if (key == ":path") {
      request.target = std::move(text);
    } else if (key == ":authority") {
      request.authority = std::move(text);
    } else if (!key.empty() && key.front() == ':') {
      // :scheme and others: not headers.
    } else {
      request.headers.emplace_back(std::string(key), std::move(text));
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id,
                           const std::uint8_t* data, std::size_t len, void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    auto found = self->streams_.find(stream_id);
    if (found == self->streams_.end()) return 0;
    auto& body = found->second.request.body;
    if (body.size() + len > kMaxRequestBodyBytes) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
      auto found = self->streams_.find(frame->hd.stream_id);
      if (found != self->streams_.end()) self->dispatch(frame->hd.stream_id, found->second);
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    auto* self = static_cast<Http2Connection*>(user_data);
    auto found = self->streams_.find(stream_id);
    if (found == self->streams_.end()) return 0;
    self->streams_.erase(found);
    return 0;
  }

  std::shared_ptr<TlsStream> stream_;
  RequestHandler handler_;
  std::chrono::nanoseconds body_timeout_;
  asio::steady_timer wake_;
  std::shared_ptr<DeadlineWatch> deadlines_;
  std::chrono::steady_clock::time_point watched_until_ = std::chrono::steady_clock::time_point::max();
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, StreamState> streams_;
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

HeaderList http2_response_headers(const HeaderList& headers) {
  HeaderList out;
  out.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    if (is_connection_specific_header(name)) continue;
    out.emplace_back(to_lower_ascii(name), value);
  }
  return out;
}

asio::awaitable<std::string> serve_http2(std::shared_ptr<TlsStream> stream, std::string received,
                                         RequestHandler handler, std::chrono::nanoseconds body_timeout) {
  auto connection = std::make_shared<Http2Connection>(std::move(stream), std::move(handler), body_timeout);
  if (!connection->init()) co_return "cannot start an HTTP/2 session";
  co_await (run_reader(connection, std::move(received)) && run_writer(connection));
  co_return connection->error();
}

}  // namespace tessavo::proxy::net
