#include "proxy/net/intercept_service.hpp"

#include "proxy/body_decoding.hpp"
#include "proxy/net/capture.hpp"
#include "proxy/net/request_target.hpp"

namespace tessavo::proxy::net {

InterceptedUrls intercepted_urls(std::string_view connect_host, std::string_view target) {
  InterceptedUrls urls;
  urls.path = intercepted_path(target);
  urls.hostname = std::string(connect_host.substr(0, connect_host.find(':')));
  urls.url = "https://" + urls.hostname + urls.path;
  urls.upstream.scheme = "https";
  urls.upstream.host = authority_hostname(connect_host);
  urls.upstream.port = authority_port(connect_host).value_or(443);
  urls.upstream.path_and_query = urls.path;
  return urls;
}

HttpResponse serve_check_ok() {
  HttpResponse response;
  response.status = 200;
  response.headers = {{"content-type", "text/plain; charset=utf-8"},
                      {"cache-control", "no-store"},
                      {"access-control-allow-origin", "*"},
                      {"content-length", "2"}};
  response.body = "ok";
  return response;
}

HttpResponse redirect_to_setup_host(std::string_view setup_host, std::string_view path) {
  HttpResponse response;
  response.status = 301;
  response.headers = {{"location", "http://" + std::string(setup_host) + std::string(path)},
                      {"cache-control", "no-store"},
                      {"content-length", "0"}};
  return response;
}

namespace {

// A tunnel inside an intercepted connection is neither forwarded nor recorded.
HttpResponse refuse_connect() {
  auto response = proxy_answer(501, "CONNECT is not served inside an intercepted connection");
  // What the client sends after its CONNECT is not HTTP: nothing more is read.
  response.headers.emplace_back("connection", "close");
  return response;
}

}  // namespace

boost::asio::awaitable<Result<HttpResponse>> serve_intercepted_request(HttpRequest request,
                                                                       InterceptContext context) {
  auto urls = intercepted_urls(context.host, request.target);
  context.reporter->log("[proxy] " + request.method + " " + urls.url);
  if (iequals_ascii(request.method, "CONNECT")) co_return refuse_connect();
  if (iequals_ascii(urls.hostname, context.setup_host))
    co_return redirect_to_setup_host(context.setup_host, urls.path);
  if (iequals_ascii(urls.hostname, context.check_host)) co_return serve_check_ok();

  const CompiledConfig& compiled = *context.config;
  bool captured = compiled.rules.find_matching_rule(urls.url, urls.hostname, request.method) != nullptr;
  auto timeout = compiled.config.request_timeout();
  std::optional<Entry> entry;
  if (captured || compiled.config.debug) {
    entry = new_capture_entry(request.method, urls.url);
    record_request(*entry, request, compiled, urls.url, urls.hostname);
  }
  auto answer = co_await context.client->exchange(urls.upstream, std::move(request), timeout,
                                                  entry ? std::optional(timeout) : std::nullopt);
  if (!answer.ok()) co_return make_error(answer.error());
  HttpResponse& response = answer.value();
  if (entry) {
    decode_body_by_encoding(*entry, static_cast<std::uint16_t>(response.status), response.headers,
                            response.body);
    report_entry(*context.reporter, std::move(*entry));
  }
  co_return std::move(answer).value();
}

}  // namespace tessavo::proxy::net
