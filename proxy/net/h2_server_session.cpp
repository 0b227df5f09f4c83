#include "proxy/net/h2_server_session.hpp"

#include <nghttp2/nghttp2.h>

#include <cstring>

#include "proxy/net/http1_server.hpp"

namespace tessavo::proxy::net {

namespace {

constexpr std::int32_t kWindowSize = 16 * 1024 * 1024;

const std::string& header_list_refusal() {
  static const std::string text =
      "The request's header list is larger than " + std::to_string(kMaxRequestHeaderBytes) + " bytes";
  return text;
}

}  // namespace

struct Http2ServerCallbacks {
  static Http2ServerSession& of(void* user_data) { return *static_cast<Http2ServerSession*>(user_data); }

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto& self = of(user_data);
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      auto& stream = self.streams_[frame->hd.stream_id];
      stream.request.version = 20;
      self.limit_body(stream);
    }
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                       std::size_t namelen, const std::uint8_t* value, std::size_t valuelen, std::uint8_t,
                       void* user_data) {
    // Trailers (a later header section) never join the request's headers.
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& self = of(user_data);
    auto found = self.streams_.find(frame->hd.stream_id);
    if (found == self.streams_.end() || found->second.too_large) return 0;
    auto& stream = found->second;
    stream.header_list_size += http2_field_size(namelen, valuelen);
    if (stream.header_list_size > kMaxRequestHeaderBytes) {
      stream.too_large = true;
      stream.request = HttpRequest{};
      return 0;
    }
    auto& request = stream.request;
    std::string_view key(reinterpret_cast<const char*>(name), namelen);
    std::string text(reinterpret_cast<const char*>(value), valuelen);
    if (key == ":method") {
      stream.head_request = iequals_ascii(text, "HEAD");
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
    auto& self = of(user_data);
    auto found = self.streams_.find(stream_id);
    if (found == self.streams_.end() || found->second.dispatched) return 0;
    auto& body = found->second.request.body;
    if (body.size() + len > kMaxRequestBodyBytes) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) return 0;
    auto& self = of(user_data);
    auto found = self.streams_.find(frame->hd.stream_id);
    if (found == self.streams_.end()) return 0;
    auto& stream = found->second;
    if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) stream.request_ended = true;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      if (stream.too_large) {
        self.refuse_header_list(frame->hd.stream_id, stream);
      } else if (stream.request_ended || iequals_ascii(stream.request.method, "CONNECT")) {
        self.dispatch(frame->hd.stream_id, stream);
      }
    } else if (stream.request_ended) {
      self.dispatch(frame->hd.stream_id, stream);
    }
    return 0;
  }

  static int on_frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
      return 0;
    auto& self = of(user_data);
    auto found = self.streams_.find(frame->hd.stream_id);
    if (found != self.streams_.end() && !found->second.request_ended)
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    of(user_data).streams_.erase(stream_id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
    auto& self = of(user_data);
    auto found = self.streams_.find(stream_id);
    if (found == self.streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    auto& stream = found->second;
    std::size_t n = std::min(length, stream.response_body.size() - stream.sent);
    std::memcpy(buf, stream.response_body.data() + stream.sent, n);
    stream.sent += n;
    if (stream.sent == stream.response_body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

HeaderList http2_response_headers(const HeaderList& headers) {
  HeaderList out;
  out.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    if (is_connection_specific_header(name)) continue;
    out.emplace_back(to_lower_ascii(name), value);
  }
  return out;
}

Http2ServerSession::Http2ServerSession(RequestSink on_request, DeadlineSink watch,
                                       std::chrono::nanoseconds body_timeout)
    : on_request_(std::move(on_request)), watch_(std::move(watch)), body_timeout_(body_timeout) {}

Http2ServerSession::~Http2ServerSession() {
  if (session_) nghttp2_session_del(session_);
}

Status Http2ServerSession::start() {
  nghttp2_session_callbacks* callbacks = nullptr;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) return make_error("cannot start an HTTP/2 session");
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, Http2ServerCallbacks::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, Http2ServerCallbacks::on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, Http2ServerCallbacks::on_data_chunk);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, Http2ServerCallbacks::on_frame_recv);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, Http2ServerCallbacks::on_frame_send);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, Http2ServerCallbacks::on_stream_close);
  int rv = nghttp2_session_server_new(&session_, callbacks, this);
  nghttp2_session_callbacks_del(callbacks);
  if (rv != 0) return make_error("cannot start an HTTP/2 session");
  nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 256},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kWindowSize},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(kMaxRequestHeaderBytes)}};
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kWindowSize);
  return ok_status();
}

Status Http2ServerSession::receive(std::string_view bytes) {
  if (bytes.empty()) return ok_status();
  auto rv =
      nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (rv < 0) return make_error(nghttp2_strerror(static_cast<int>(rv)));
  return ok_status();
}

Status Http2ServerSession::send(std::string& out, std::size_t limit) {
  while (out.size() < limit) {
    const std::uint8_t* data = nullptr;
    auto n = nghttp2_session_mem_send(session_, &data);
    if (n < 0) return make_error(nghttp2_strerror(static_cast<int>(n)));
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  return ok_status();
}

bool Http2ServerSession::finished() const {
  return !nghttp2_session_want_read(session_) && !nghttp2_session_want_write(session_);
}

bool Http2ServerSession::has_stream(std::int32_t stream_id) const {
  return streams_.contains(stream_id);
}

void Http2ServerSession::respond(std::int32_t stream_id, HttpResponse response) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  auto& stream = found->second;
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
  stream.response_body = std::move(response.body);
  stream.sent = 0;
  nghttp2_data_provider provider{};
  provider.read_callback = Http2ServerCallbacks::read_body;
  bool bodiless = response.status == 204 || response.status == 304 || stream.head_request;
  int rv =
      nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), bodiless ? nullptr : &provider);
  if (rv != 0) reset(stream_id);
}

void Http2ServerSession::reset(std::int32_t stream_id) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_INTERNAL_ERROR);
}

// One watch covers every stream: it is moved only when a stream brings an earlier deadline, or when
// it fires, so a request costs no timer operation of its own.
void Http2ServerSession::limit_body(Stream& stream) {
  stream.body_deadline = Clock::now() + body_timeout_;
  if (stream.body_deadline < watched_until_) {
    watched_until_ = stream.body_deadline;
    watch_(watched_until_);
  }
}

void Http2ServerSession::reset_late_bodies(Clock::time_point now) {
  watched_until_ = Clock::time_point::max();
  for (auto& [stream_id, stream] : streams_) {
    if (stream.body_deadline > now) {
      watched_until_ = std::min(watched_until_, stream.body_deadline);
      continue;
    }
    stream.body_deadline = Clock::time_point::max();
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, NGHTTP2_CANCEL);
  }
  if (watched_until_ != Clock::time_point::max()) watch_(watched_until_);
}

void Http2ServerSession::dispatch(std::int32_t stream_id, Stream& stream) {
  if (stream.dispatched) return;
  stream.dispatched = true;
  stream.body_deadline = Clock::time_point::max();
  on_request_(stream_id, std::move(stream.request));
}

void Http2ServerSession::refuse_header_list(std::int32_t stream_id, Stream& stream) {
  stream.dispatched = true;
  stream.body_deadline = Clock::time_point::max();
  respond(stream_id, proxy_answer(431, header_list_refusal()));
}

}  // namespace tessavo::proxy::net
