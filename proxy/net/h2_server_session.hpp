#pragma once
// The HTTP/2 server side of one connection apart from its socket, on nghttp2: the client's bytes go
// in, the bytes for the client come out, and each request leaves once it is whole. A request's header
// list is counted as it arrives, as HTTP/2 counts it, and past the limit of an HTTP/1.1 head nothing
// more of it is kept and the stream is answered 431. Trailers are not kept. A CONNECT leaves at its
// head: what follows it is a tunnel, not a body. A stream answered before its request ended is reset
// with NO_ERROR once the answer is out, so that the client stops sending.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "proxy/http_message.hpp"

struct nghttp2_session;

namespace tessavo::proxy::net {

// A field's share of a header list (RFC 9113, 6.5.2): its name, its value and 32 bytes more.
constexpr std::size_t http2_field_size(std::size_t name_size, std::size_t value_size) {
  return name_size + value_size + 32;
}

// Headers of a response as HTTP/2 sends them: names lower-cased, hop-by-hop headers dropped.
HeaderList http2_response_headers(const HeaderList& headers);

class Http2ServerSession {
 public:
  using Clock = std::chrono::steady_clock;
  // A stream's request, whole (a CONNECT: its head).
  using RequestSink = std::function<void(std::int32_t stream_id, HttpRequest request)>;
  // The earliest time by which reset_late_bodies must run, whenever that changes.
  using DeadlineSink = std::function<void(Clock::time_point)>;

  // A request whose body has not ended within body_timeout of its head is reset.
  Http2ServerSession(RequestSink on_request, DeadlineSink watch, std::chrono::nanoseconds body_timeout);
  ~Http2ServerSession();
  Http2ServerSession(const Http2ServerSession&) = delete;
  Http2ServerSession& operator=(const Http2ServerSession&) = delete;

  // Makes the nghttp2 session and queues the server's settings.
  Status start();
  // Bytes from the client; an error ends the connection.
  Status receive(std::string_view bytes);
  // Appends what is ready for the client, stopping once `out` holds `limit` bytes or more.
  Status send(std::string& out, std::size_t limit);
  // Neither side has anything more to say.
  bool finished() const;

  // Whether the stream is still open (the client may have reset it meanwhile).
  bool has_stream(std::int32_t stream_id) const;
  void respond(std::int32_t stream_id, HttpResponse response);
  // Resets the stream with INTERNAL_ERROR: the request gets no answer.
  void reset(std::int32_t stream_id);
  // Resets every stream still waiting for its body past its deadline.
  void reset_late_bodies(Clock::time_point now);

 private:
  struct Stream {
    HttpRequest request;
    std::size_t header_list_size = 0;
    bool too_large = false;      // the header list passed the limit: nothing of it is kept
    bool dispatched = false;     // handed on (or refused): later DATA is not kept
    bool request_ended = false;  // the client's END_STREAM arrived
    bool head_request = false;
    std::string response_body;
    std::size_t sent = 0;
    // Until the request's end arrives; max once it has.
    Clock::time_point body_deadline = Clock::time_point::max();
  };

  void limit_body(Stream& stream);
  void dispatch(std::int32_t stream_id, Stream& stream);
  void refuse_header_list(std::int32_t stream_id, Stream& stream);

  // nghttp2's callbacks, which reach into the streams.
  friend struct Http2ServerCallbacks;

  RequestSink on_request_;
  DeadlineSink watch_;
  std::chrono::nanoseconds body_timeout_;
  Clock::time_point watched_until_ = Clock::time_point::max();
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Stream> streams_;
};

}  // namespace tessavo::proxy::net
