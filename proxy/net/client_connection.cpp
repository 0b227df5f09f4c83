#include "proxy/net/client_connection.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "proxy/body_decoding.hpp"
#include "proxy/net/capture.hpp"
#include "proxy/net/http1_server.hpp"
#include "proxy/net/intercept_service.hpp"
#include "proxy/net/listener_routes.hpp"
#include "proxy/net/log_line.hpp"
#include "proxy/net/mitm.hpp"
#include "proxy/net/request_target.hpp"
#include "proxy/net/tunnel.hpp"
#include "proxy/setup_host.hpp"

namespace tessavo::proxy::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

HttpResponse bad_request_missing_host() {
  HttpResponse response;
  response.status = 400;
  response.body = "Bad Request: missing host";
  response.headers = {{"content-length", std::to_string(response.body.size())}};
  return response;
}

// What the head of one plain request decided, kept until its body has been read.
struct PlainRequest {
  std::shared_ptr<const CompiledConfig> config;
  std::optional<TargetParts> target;
  PlainRoute route = PlainRoute::forward;
  std::chrono::system_clock::time_point started;
};

asio::awaitable<Result<HttpResponse>> forward_plain(HttpRequest request, PlainRequest plain,
                                                    ProxyState state) {
  const auto& config = plain.config->config;
  auto timeout = config.request_timeout();
  std::optional<Entry> entry;
  std::string host = plain.target ? plain.target->host : std::string();
  if (!config.bypass) {
    entry = new_capture_entry_at(request.method, request.target, plain.started, plain.started);
    record_request(*entry, request, *plain.config, request.target, host);
  }
  if (!plain.target || plain.target->scheme.empty())
    co_return make_error("client requires absolute-form URIs");
  auto port = plain.target->port ? plain.target->port : default_port(plain.target->scheme);
  if (!port) co_return make_error("unsupported scheme " + plain.target->scheme);
  UpstreamTarget upstream{plain.target->scheme, plain.target->host, *port, plain.target->path_and_query};
  auto answer = co_await state.client->exchange(std::move(upstream), std::move(request), timeout,
                                                entry ? std::optional(timeout) : std::nullopt);
  if (!answer.ok()) co_return make_error(answer.error());
  if (entry) {
    auto& response = answer.value();
    decode_body_by_encoding(*entry, static_cast<std::uint16_t>(response.status), response.headers,
                            response.body);
    report_entry(*state.reporter, std::move(*entry));
  }
  co_return std::move(answer).value();
}

struct ListenerHandler {
  ProxyState state;
  PlainRequest current;
  std::shared_ptr<const CompiledConfig> config;  // this connection's copy of the live one
  std::uint64_t config_generation = 0;

  // Claims the connection for a CONNECT that names a target; prepares every other request.
  bool takes_over(const HttpRequest& head) {
    current = PlainRequest{};
    state.config->refresh(config, config_generation);
    current.config = config;
    if (iequals_ascii(head.method, "CONNECT")) return !connect_authority(head.target).empty();
    current.target = parse_request_target(head.target);
    std::string host = current.target ? current.target->host : std::string();
    std::string path = current.target ? current.target->path : std::string("/");
    current.route = route_plain(host, path, state.ca->setup_host(), state.ca->check_host());
    current.started = std::chrono::system_clock::now();
    if (current.route == PlainRoute::forward && !current.config->config.bypass) {
      state.reporter->log("[proxy] " + head.method + " " + head.target);
    }
    return false;
  }

  std::chrono::nanoseconds body_timeout() const { return current.config->config.request_timeout(); }

  asio::awaitable<Result<HttpResponse>> handle(HttpRequest request) {
    if (iequals_ascii(request.method, "CONNECT")) return respond(bad_request_missing_host());
    switch (current.route) {
      case PlainRoute::setup_host: {
        const auto& config = current.config->config;
        SetupHostInput input;
        input.path = current.target ? current.target->path : std::string_view("/");
        input.headers = &request.headers;
        input.listen_host = config.host.to_string();
        input.listen_host_unspecified = config.host.is_unspecified();
        input.listen_port = state.listen_port;
        input.route_probe_address = state.route_probe_address;
        return respond(serve_kelmor(input, *state.ca));
      }
      case PlainRoute::check_host:
        return respond(serve_check_ok());
      case PlainRoute::forward:
        break;
    }
    return forward_plain(std::move(request), current, state);
  }

  static asio::awaitable<Result<HttpResponse>> respond(HttpResponse response) { co_return response; }
};

asio::awaitable<void> handle_connect(beast::tcp_stream stream, beast::flat_buffer buffer, HttpRequest head,
                                     ProxyState state) {
  std::string authority = connect_authority(head.target);
  auto compiled = state.config->load();
  std::string hostname = authority_hostname(authority);
  auto route = decide_connect(hostname, state.ca->setup_host(), state.ca->check_host(), compiled->plan);
  http::response<http::empty_body> ok{http::status::ok, head.version == 10 ? 10 : 11};
  auto [write_error, written] = co_await http::async_write(stream, ok, kUseTuple);
  if (write_error) co_return;
  std::string pending(static_cast<const char*>(buffer.data().data()), buffer.size());
  auto socket = stream.release_socket();
  if (route == ConnectRoute::intercept) {
    co_await mitm_connection_task(std::move(socket), std::move(pending), std::move(authority),
                                  std::move(compiled), std::move(state));
  } else {
    auto timeout = compiled->config.connect_timeout();
    co_await tunnel_task(std::move(socket), std::move(pending), std::move(authority), timeout);
  }
}

}  // namespace

asio::awaitable<void> serve_client_connection(asio::ip::tcp::socket socket, ProxyState state) {
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  ListenerHandler handler{state, {}, {}, 0};
  auto outcome = co_await serve_http1(stream, stream, buffer, handler, true);
  switch (outcome.end) {
    case Http1End::taken_over:
      co_await handle_connect(std::move(stream), std::move(buffer), std::move(outcome.head),
                              std::move(state));
      co_return;
    case Http1End::closed:
      stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    case Http1End::handler_failed:
      // The exchange is dropped without an answer; the error of a failing handler is not printed.
      co_return;
    case Http1End::failed:
      if (!is_quiet_connection_error(outcome.error)) log_line("Error: " + outcome.error);
      co_return;
  }
}

}  // namespace tessavo::proxy::net
