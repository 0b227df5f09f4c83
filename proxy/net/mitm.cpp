#include "proxy/net/mitm.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>

#include "proxy/net/h2_server.hpp"
#include "proxy/net/http1_server.hpp"
#include "proxy/net/intercept_service.hpp"
#include "proxy/net/log_line.hpp"
#include "proxy/net/request_target.hpp"
#include "proxy/net/tls_server_contexts.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

std::string handshake_error_text(const boost::system::error_code& error) {
  if (error == asio::error::eof || error == asio::ssl::error::stream_truncated ||
      error == asio::error::connection_reset) {
    return "tls handshake eof";
  }
  return error.message();
}

// Serves intercepted HTTP/1.1 requests one after the other.
struct InterceptHttp1Handler {
  InterceptContext context;
  std::chrono::nanoseconds timeout;
  bool takes_over(const HttpRequest&) const { return false; }
  std::chrono::nanoseconds body_timeout() const { return timeout; }
  asio::awaitable<Result<HttpResponse>> handle(HttpRequest request) {
    return serve_intercepted_request(std::move(request), context);
  }
};

RequestHandler make_http2_handler(InterceptContext context) {
  return [context = std::move(context)](HttpRequest request) {
    return serve_intercepted_request(std::move(request), context);
  };
}

asio::awaitable<std::string> serve_intercepted(std::shared_ptr<TlsStream> stream, const std::string& host,
                                               const std::shared_ptr<const CompiledConfig>& config,
                                               const ProxyState& state) {
  InterceptContext context{
      host, config, state.client, state.reporter, state.ca->setup_host(), state.ca->check_host()};
  // The protocol is chosen by the first bytes, whatever ALPN said.
  std::string received;
  std::vector<char> chunk(4096);
  while (check_http2_preface(received) == PrefaceCheck::need_more) {
    auto [error, n] = co_await stream->async_read_some(asio::buffer(chunk), kUseTuple);
    if (error) {
      if (received.empty() && (error == asio::error::eof || error == asio::ssl::error::stream_truncated))
        co_return "";
      co_return describe_http1_error(error);
    }
    received.append(chunk.data(), n);
  }
  if (check_http2_preface(received) == PrefaceCheck::http2) {
    auto timeout = config->config.request_timeout();
    co_return co_await serve_http2(stream, std::move(received), make_http2_handler(std::move(context)),
                                   timeout);
  }
  beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(received.size()), asio::buffer(received)));
  InterceptHttp1Handler handler{std::move(context), config->config.request_timeout()};
  auto outcome = co_await serve_http1(*stream, beast::get_lowest_layer(*stream), buffer, handler, false);
  if (outcome.end == Http1End::closed) {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    co_return "";
  }
  if (outcome.end == Http1End::handler_failed) co_return "error from user's Service: " + outcome.error;
  co_return outcome.error;
}

}  // namespace

PrefaceCheck check_http2_preface(std::string_view received) {
  std::size_t n = std::min(received.size(), kHttp2Preface.size());
  if (received.substr(0, n) != kHttp2Preface.substr(0, n)) return PrefaceCheck::http1;
  return n == kHttp2Preface.size() ? PrefaceCheck::http2 : PrefaceCheck::need_more;
}

asio::awaitable<void> mitm_connection_task(asio::ip::tcp::socket client, std::string pending,
                                           std::string host, std::shared_ptr<const CompiledConfig> config,
                                           ProxyState state) {
  std::string hostname = authority_hostname(host);
  auto leaf = co_await leaf_for_host(state.ca, hostname, state.blocking);
  if (!leaf.ok()) {
    log_line("MITM error for " + host + ": " + leaf.error());
    co_return;
  }
  auto context = state.tls_contexts->for_leaf(leaf.value());
  if (!context.ok()) {
    log_line("MITM error for " + host + ": " + context.error());
    co_return;
  }
  auto stream = std::make_shared<TlsStream>(beast::tcp_stream(std::move(client)), *context.value());
  // A client that never finishes its handshake must not hold the connection forever.
  beast::get_lowest_layer(*stream).expires_after(config->config.request_timeout());
  auto [handshake_error, used] =
      co_await stream->async_handshake(asio::ssl::stream_base::server, asio::buffer(pending), kUseTuple);
  beast::get_lowest_layer(*stream).expires_never();
  if (handshake_error) {
    std::string text = handshake_error == beast::error::timeout ? "tls handshake timeout"
                                                                : handshake_error_text(handshake_error);
    if (text.find("tls handshake") == std::string::npos) log_line("MITM error for " + host + ": " + text);
    co_return;
  }
  auto error = co_await serve_intercepted(stream, host, config, state);
  if (!error.empty() && error.find("tls handshake") == std::string::npos) {
    log_line("MITM error for " + host + ": " + error);
  }
}

}  // namespace tessavo::proxy::net
