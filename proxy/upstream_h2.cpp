#include "proxy/upstream_h2.hpp"
#include "common/use_tuple.hpp"

#include "proxy/deadline_watch.hpp"
#include "proxy/net/http1_server.hpp"

#include <nghttp2/nghttp2.h>

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <map>

namespace tessavo::proxy {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kMaxResponseBody = 512u * 1024 * 1024;
constexpr std::int32_t kWindowSize = 16 * 1024 * 1024;
// As for an HTTP/1.1 head.
constexpr std::size_t kMaxHeaderListBytes = net::kMaxRequestHeaderBytes;

// What the client gets for an answer whose head the proxy would not keep.
HttpResponse oversized_head_answer() {
  static const std::string why = "The upstream server's response header list is larger than " +
                                 std::to_string(kMaxHeaderListBytes) + " bytes";
  return proxy_answer(502, why);
}

struct PendingStream {
  std::shared_ptr<UpstreamH2Waiter> handler;
  HttpResponse response;
  std::size_t header_list_size = 0;  // of the head being received
  std::string body;                  // request body to send
  std::size_t sent = 0;
  bool head_received = false;
  std::optional<std::chrono::nanoseconds> body_timeout;
  // Until the head arrives, then (when it has one) until the body's end; max: no limit.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  const char* timeout_text = "";  // the error when the deadline passes
};

void complete(std::shared_ptr<UpstreamH2Waiter> waiter, std::string error, HttpResponse response) {
  if (!waiter || waiter->done) return;
  waiter->error = std::move(error);
  waiter->response = std::move(response);
  waiter->done = true;
  asio::post(waiter->wake.get_executor(), [waiter] { waiter->wake.cancel(); });
}

class H2ClientConnection final : public UpstreamH2Connection,
                                 public std::enable_shared_from_this<H2ClientConnection> {
 public:
  H2ClientConnection(std::shared_ptr<net::TlsStream> stream, std::chrono::seconds idle_timeout)
      : stream_(std::move(stream)),
        idle_timeout_(idle_timeout),
        wake_(stream_->get_executor()),
        deadlines_(DeadlineWatch::create(stream_->get_executor(), [this] { time_out_streams(); })) {}
  ~H2ClientConnection() override {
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
    int rv = nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    if (rv != 0) return false;
    nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_ENABLE_PUSH, 0},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindowSize},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kMaxHeaderListBytes)}};
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kWindowSize);
    return true;
  }

  bool usable() const override { return !closing_.load(); }
  asio::any_io_executor stream_executor() const { return stream_->get_executor(); }

  void submit(UpstreamH2Request request, std::shared_ptr<UpstreamH2Waiter> handler) override {
    asio::post(stream_->get_executor(), [self = shared_from_this(), request = std::move(request),
                                         handler = std::move(handler)]() mutable {
      self->submit_here(std::move(request), std::move(handler));
    });
  }

  static asio::awaitable<void> read_loop(std::shared_ptr<H2ClientConnection> self) {
    std::vector<char> buffer(64 * 1024);
    while (!self->closed_) {
      auto [error, n] = co_await self->stream_->async_read_some(asio::buffer(buffer), kUseTuple);
      if (error) {
        self->fail_all(error == asio::error::eof ? "connection closed" : error.message());
        co_return;
      }
      auto rv =
          nghttp2_session_mem_recv(self->session_, reinterpret_cast<const std::uint8_t*>(buffer.data()), n);
      if (rv < 0) {
        self->fail_all(nghttp2_strerror(static_cast<int>(rv)));
        co_return;
      }
      self->notify();
    }
  }

  static asio::awaitable<void> write_loop(std::shared_ptr<H2ClientConnection> self) {
    std::string out;
    while (!self->closed_) {
      out.clear();
      for (;;) {
        const std::uint8_t* data = nullptr;
        auto n = nghttp2_session_mem_send(self->session_, &data);
        if (n < 0) {
          self->fail_all(nghttp2_strerror(static_cast<int>(n)));
          co_return;
        }
        if (n == 0) break;
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        if (out.size() >= 256 * 1024) break;
      }
      if (!out.empty()) {
        auto [error, written] = co_await asio::async_write(*self->stream_, asio::buffer(out), kUseTuple);
        if (error) {
          self->fail_all(error.message());
          co_return;
        }
        continue;
      }
      if (!nghttp2_session_want_read(self->session_) && !nghttp2_session_want_write(self->session_)) {
        self->fail_all("connection closed");
        co_return;
      }
      // Idle long enough with nothing in flight: close, as the pool would.
      if (self->streams_.empty() &&
          std::chrono::steady_clock::now() - self->last_active_ >= self->idle_timeout_) {
        self->fail_all("idle");
        co_return;
      }
      self->wake_.expires_at(self->streams_.empty() ? self->last_active_ + self->idle_timeout_
                                                    : asio::steady_timer::time_point::max());
      co_await self->wake_.async_wait(kUseTuple);
    }
  }

 private:
  void notify() { wake_.cancel(); }

  void fail_all(const std::string& text) {
    closing_ = true;
    if (closed_) return;
    closed_ = true;
    auto streams = std::move(streams_);
    streams_.clear();
    for (auto& [id, stream] : streams) complete(std::move(stream.handler), text, {});
    deadlines_->clear();
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(*stream_).socket().close(ignored);
    notify();
  }

  void submit_here(UpstreamH2Request request, std::shared_ptr<UpstreamH2Waiter> handler) {
    if (closed_) {
      complete(std::move(handler), "connection closed", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> fields = {{":method", request.request.method},
                                                               {":scheme", request.scheme},
                                                               {":authority", request.authority},
                                                               {":path", request.path_and_query}};
    for (const auto& [name, value] : request.request.headers) {
      if (net::http2_response_headers({{name, value}}).empty()) continue;  // hop-by-hop: not in HTTP/2
      if (iequals_ascii(name, "host")) {
        fields[2].second = value;  // the Host header is the authority
        continue;
      }
      fields.emplace_back(to_lower_ascii(name), value);
    }
    std::vector<nghttp2_nv> nva;
    for (auto& [name, value] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(name.data()),
                               reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                               NGHTTP2_NV_FLAG_NONE});
    }
    PendingStream pending;
    pending.handler = std::move(handler);
    pending.body = std::move(request.request.body);
    pending.body_timeout = request.body_timeout;
    nghttp2_data_provider provider{};
    provider.read_callback = read_body;
    bool has_body = !pending.body.empty();
    std::int32_t id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(),
                                             has_body ? &provider : nullptr, nullptr);
    if (id < 0) {
      complete(std::move(pending.handler), nghttp2_strerror(id), {});
      return;
    }
    limit(pending, request.head_timeout, "upstream timeout");
    streams_.emplace(id, std::move(pending));
    last_active_ = std::chrono::steady_clock::now();
    notify();
  }

  // Every stream's deadline is watched by one timer for the connection, set for the earliest of them
  // when a stream gets an earlier one, and otherwise moved on only when it fires: a stream that ends
  // in time costs no timer operation of its own.
  void limit(PendingStream& stream, std::chrono::nanoseconds timeout, const char* text) {
    stream.deadline = std::chrono::steady_clock::now() + timeout;
    stream.timeout_text = text;
    if (stream.deadline < watched_until_) {
      watched_until_ = stream.deadline;
      deadlines_->set(watched_until_);
    }
  }

  // The earliest deadline was reached (its stream may have ended since): the streams past theirs
  // are reset and answered with their timeout text; the watch moves on to the next deadline.
  void time_out_streams() {
    const auto now = std::chrono::steady_clock::now();
    watched_until_ = std::chrono::steady_clock::time_point::max();
    bool reset_any = false;
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (it->second.deadline > now) {
        watched_until_ = std::min(watched_until_, it->second.deadline);
        ++it;
        continue;
      }
      auto handler = std::move(it->second.handler);
      const char* text = it->second.timeout_text;
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, it->first, NGHTTP2_CANCEL);
      it = streams_.erase(it);
      reset_any = true;
      complete(std::move(handler), text, {});
    }
    if (watched_until_ != std::chrono::steady_clock::time_point::max()) deadlines_->set(watched_until_);
    if (reset_any) notify();
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    auto found = self->streams_.find(id);
    if (found == self->streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    auto& stream = found->second;
    std::size_t n = std::min(length, stream.body.size() - stream.sent);
    std::memcpy(buf, stream.body.data() + stream.sent, n);
    stream.sent += n;
    if (stream.sent == stream.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  // Each head (an interim one, the final one) is counted on its own.
  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    auto found = self->streams_.find(frame->hd.stream_id);
    if (found != self->streams_.end()) found->second.header_list_size = 0;
    return 0;
  }

  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen, std::uint8_t,
                       void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    auto found = self->streams_.find(frame->hd.stream_id);
    // Trailers (fields after the final head) are not kept.
    if (found == self->streams_.end() || found->second.head_received) return 0;
    auto& stream = found->second;
    stream.header_list_size += net::http2_field_size(namelen, valuelen);
    if (stream.header_list_size > kMaxHeaderListBytes) {
      // Nothing more of this answer is kept; the client learns why.
      auto handler = std::move(stream.handler);
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_CANCEL);
      self->streams_.erase(found);
      self->last_active_ = std::chrono::steady_clock::now();
      complete(std::move(handler), "", oversized_head_answer());
      return 0;
    }
    std::string_view key(reinterpret_cast<const char*>(name), namelen);
    std::string text(reinterpret_cast<const char*>(value), valuelen);
    auto& response = stream.response;
    if (key == ":status") {
      response.status = static_cast<unsigned>(std::atoi(text.c_str()));
      response.headers.clear();  // a new head (after an interim one)
    } else if (!key.empty() && key.front() != ':') {
      response.headers.emplace_back(std::string(key), std::move(text));
    }
    return 0;
  }

  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    auto found = self->streams_.find(id);
    if (found == self->streams_.end()) return 0;
    auto& body = found->second.response.body;
    if (body.size() + len > kMaxResponseBody) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
      return 0;
    }
    body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    if (frame->hd.type == NGHTTP2_GOAWAY) self->closing_ = true;
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto found = self->streams_.find(frame->hd.stream_id);
    if (found == self->streams_.end()) return 0;
    auto& stream = found->second;
    if (frame->hd.type == NGHTTP2_HEADERS && !stream.head_received && stream.response.status >= 200) {
      stream.head_received = true;
      // The head is in: the body gets its own limit, or none.
      stream.deadline = std::chrono::steady_clock::time_point::max();
      if (stream.body_timeout) self->limit(stream, *stream.body_timeout, "response body timeout");
    }
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && stream.head_received) {
      auto handler = std::move(stream.handler);
      auto response = std::move(stream.response);
      response.version = 20;
      self->streams_.erase(found);
      self->last_active_ = std::chrono::steady_clock::now();
      complete(std::move(handler), "", std::move(response));
    }
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t id, std::uint32_t error_code, void* user_data) {
    auto* self = static_cast<H2ClientConnection*>(user_data);
    auto found = self->streams_.find(id);
    if (found == self->streams_.end()) return 0;
    auto handler = std::move(found->second.handler);
    self->streams_.erase(found);
    complete(std::move(handler), std::string("stream closed: ") + nghttp2_http2_strerror(error_code), {});
    return 0;
  }

  std::shared_ptr<net::TlsStream> stream_;
  std::chrono::seconds idle_timeout_;
  std::chrono::steady_clock::time_point last_active_ = std::chrono::steady_clock::now();
  asio::steady_timer wake_;
  std::shared_ptr<DeadlineWatch> deadlines_;
  std::chrono::steady_clock::time_point watched_until_ = std::chrono::steady_clock::time_point::max();
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, PendingStream> streams_;
  bool closed_ = false;
  std::atomic<bool> closing_{false};
};

}  // namespace

asio::awaitable<Result<HttpResponse>> h2_exchange(std::shared_ptr<UpstreamH2Connection> connection,
                                                  UpstreamH2Request request) {
  auto waiter = std::make_shared<UpstreamH2Waiter>(co_await asio::this_coro::executor);
  connection->submit(std::move(request), waiter);
  // Woken by the connection; the slices only bound the wait should a wake-up ever be missed.
  while (!waiter->done) {
    waiter->wake.expires_after(std::chrono::milliseconds(500));
    co_await waiter->wake.async_wait(kUseTuple);
  }
  if (!waiter->error.empty()) co_return make_error(waiter->error);
  co_return std::move(waiter->response);
}

std::shared_ptr<UpstreamH2Connection> UpstreamH2Connection::start(std::shared_ptr<net::TlsStream> stream,
                                                                  std::chrono::seconds idle_timeout) {
  auto connection = std::make_shared<H2ClientConnection>(std::move(stream), idle_timeout);
  if (!connection->init()) return nullptr;
  auto executor = connection->stream_executor();
  asio::co_spawn(executor, H2ClientConnection::read_loop(connection), asio::detached);
  asio::co_spawn(executor, H2ClientConnection::write_loop(connection), asio::detached);
  return connection;
}

}  // namespace tessavo::proxy
