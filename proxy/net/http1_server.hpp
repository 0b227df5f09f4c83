#pragma once
// Serving HTTP/1.1 requests one after another on a stream (plain TCP or TLS). Each request is read
// whole (head without a time limit, body within the handler's limit) and answered with the
// handler's response; a handler failure drops the connection without any answer.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "proxy/deadline_watch.hpp"
#include "proxy/http1_framing.hpp"
#include "proxy/http1_wire.hpp"
#include "proxy/http_message.hpp"

namespace tessavo::proxy::net {

inline constexpr std::size_t kMaxRequestHeaderBytes = 64u * 1024;
inline constexpr std::size_t kMaxRequestBodyBytes = 512u * 1024 * 1024;

enum class Http1End {
  closed,          // the client closed between requests, or the last answer closed the connection
  failed,          // reading or writing failed: `error` says why
  handler_failed,  // the handler gave an error text: dropped without an answer
  taken_over,      // the handler claimed the connection after its head (CONNECT)
};

struct Http1Outcome {
  Http1End end = Http1End::closed;
  std::string error;
  HttpRequest head;  // the request that took the connection over
};

// Maps the HTTP layer's failures to texts; a peer that went away says "connection closed".
std::string describe_http1_error(const boost::system::error_code& error);

HttpRequest request_from_head(const boost::beast::http::request_header<>& head);
// The answer to a request whose framing is refused; the connection closes after it.
HttpResponse refused_framing_response(const std::string& fault);

// Handler: bool takes_over(const HttpRequest& head);
//          std::chrono::nanoseconds body_timeout();
//          awaitable<Result<HttpResponse>> handle(HttpRequest request);
template <typename Stream, typename Handler>
boost::asio::awaitable<Http1Outcome> serve_http1(Stream& stream, boost::beast::tcp_stream& lowest,
                                                 boost::beast::flat_buffer& buffer, Handler& handler,
                                                 bool title_case_names) {
  namespace http = boost::beast::http;
  constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);
  // Request bodies are read within the handler's limit; one watch for the connection, made with the
  // first body, costs no timer operation per request.
  std::shared_ptr<DeadlineWatch> body_watch;
  struct StopWatchOnExit {
    std::shared_ptr<DeadlineWatch>& watch;
    ~StopWatchOnExit() {
      if (watch) watch->stop();
    }
  } stop_watch_on_exit{body_watch};
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxRequestHeaderBytes);
    parser.body_limit(kMaxRequestBodyBytes);
    lowest.expires_never();
    auto [head_error, head_bytes] = co_await http::async_read_header(stream, buffer, parser, use_tuple);
    if (head_error == http::error::end_of_stream) co_return Http1Outcome{};
    // A body that two readers could delimit two ways is never read, let alone passed on.
    std::optional<std::string> refused = http1_framing_error_text(head_error);
    if (head_error && !refused)
      co_return Http1Outcome{Http1End::failed, describe_http1_error(head_error), {}};
    HttpRequest request;
    if (!refused) {
      request = request_from_head(parser.get().base());
      request.chunked = parser.chunked();
      refused = http1_framing_fault(request.headers, request.chunked);
    }
    if (refused) {
      const HttpResponse answer = refused_framing_response(*refused);
      const Http1Framing framing = response_framing(answer, 11, false);
      const std::string head =
          http1_response_head(answer.status, answer.reason, 11, answer.headers, title_case_names, framing);
      co_await write_http1(stream, head, answer.body, framing);
      co_return Http1Outcome{Http1End::failed, "request refused: " + *refused, {}};
    }
    if (handler.takes_over(request)) co_return Http1Outcome{Http1End::taken_over, {}, std::move(request)};
    if (!parser.is_done()) {
      // A client that waits for permission to send its body gets it at once.
      if (auto expect = find_header(request.headers, "expect");
          expect && iequals_ascii(*expect, "100-continue")) {
        http::response<http::empty_body> go_on{http::status::continue_, parser.get().version()};
        auto [continue_error, continue_bytes] = co_await http::async_write(stream, go_on, use_tuple);
        if (continue_error)
          co_return Http1Outcome{Http1End::failed, describe_http1_error(continue_error), {}};
      }
      if (!body_watch)
        body_watch = DeadlineWatch::create(lowest.get_executor(), [&lowest] { lowest.close(); });
      body_watch->set(DeadlineWatch::Clock::now() + handler.body_timeout());
      auto [body_error, body_bytes] = co_await http::async_read(stream, buffer, parser, use_tuple);
      body_watch->clear();
      if (body_error && body_watch->expired()) {
        co_return Http1Outcome{Http1End::handler_failed, "body read timeout", {}};
      }
      if (body_error) co_return Http1Outcome{Http1End::handler_failed, describe_http1_error(body_error), {}};
    }
    bool keep_alive = parser.get().keep_alive();
    bool head_request = parser.get().method() == http::verb::head;
    request.body = std::move(parser.get().body());
    auto answer = co_await handler.handle(std::move(request));
    if (!answer.ok()) co_return Http1Outcome{Http1End::handler_failed, answer.error(), {}};
    HttpResponse response = std::move(answer).value();
    unsigned version = parser.get().version() == 10 ? 10 : 11;
    keep_alive = keep_alive && http1_keep_alive(response.headers, version);
    const Http1Framing framing = response_framing(response, version, head_request);
    const std::string head = http1_response_head(response.status, response.reason, version, response.headers,
                                                 title_case_names, framing);
    auto [write_error, written] = co_await write_http1(stream, head, response.body, framing);
    if (write_error) co_return Http1Outcome{Http1End::failed, describe_http1_error(write_error), {}};
    if (!keep_alive) co_return Http1Outcome{};
  }
}

}  // namespace tessavo::proxy::net
