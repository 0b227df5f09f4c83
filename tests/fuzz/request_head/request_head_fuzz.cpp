// Fuzz target: the bytes a client sends first on a connection to the proxy's listener. They go
// through the same HTTP/1.1 head parser, with the same limits, as the listener uses, then through
// the framing check and the listener's routing: a CONNECT's authority and interception decision, or a
// plain request's target and road. The properties checked are the ones the connection code relies on.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proxy/http1_framing.hpp"
#include "proxy/http_message.hpp"
#include "proxy/interception_plan.hpp"
#include "proxy/net/http1_server.hpp"
#include "proxy/net/listener_routes.hpp"
#include "proxy/net/request_target.hpp"
#include "proxy/rules.hpp"

namespace {

namespace http = boost::beast::http;
using namespace tessavo::proxy;
using namespace tessavo::proxy::net;

constexpr std::string_view kSetupHost = "setup.tessavo.test";
constexpr std::string_view kCheckHost = "check.tessavo.test";

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_space_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

// Safe mode with host conditions of every kind, so CONNECT hosts reach the pattern matching.
const InterceptionPlan& safe_mode_plan() {
  static const InterceptionPlan plan = [] {
    InterceptionPlan built;
    built.safe_mode = true;
    built.host_patterns.push_back(compile_patterns({{PatternOp::endsWith, ".analytics.test"},
                                                    {PatternOp::doesNotContain, "bank"},
                                                    {PatternOp::equals, "::1"}}));
    built.host_patterns.push_back(compile_patterns({{PatternOp::regexCi, "^api[0-9]*\\.(app|svc)\\."}}));
    built.host_patterns.push_back(compile_patterns({{PatternOp::startsWith, "collect."}}));
    return built;
  }();
  return plan;
}

// A head whose framing is let through has one framing, as the parser read it, and the proxy writes
// one framing of its own for it.
void check_framing(HttpRequest& request, bool parsed_chunked) {
  request.chunked = parsed_chunked;
  if (http1_framing_fault(request.headers, parsed_chunked)) return;  // answered 400, never read on
  bool has_codings = find_header(request.headers, "transfer-encoding").has_value();
  require(has_codings == parsed_chunked);
  require(!(has_codings && find_header(request.headers, "content-length")));
  for (unsigned version : {10u, 11u}) {
    auto framing = request_framing(request, version);
    require(!(framing.chunked && framing.content_length));
    require(!framing.chunked || (version == 11 && parsed_chunked));
  }
  (void)declared_content_length(request.headers);
}

void check_connect(const HttpRequest& request) {
  std::string authority = connect_authority(request.target);
  if (authority.empty()) return;  // answered 400, never taken over
  require(authority.find('/') == std::string::npos && !has_space_or_control(authority));
  std::string hostname = authority_hostname(authority);
  require(hostname.size() <= authority.size());
  (void)authority_port(authority);
  (void)host_key(hostname);
  auto route = decide_connect(hostname, kSetupHost, kCheckHost, safe_mode_plan());
  if (iequals_ascii(hostname, kSetupHost) || iequals_ascii(hostname, kCheckHost))
    require(route == ConnectRoute::intercept);
  InterceptionPlan bypass;
  bypass.bypass = true;
  if (decide_connect(hostname, kSetupHost, kCheckHost, bypass) == ConnectRoute::intercept)
    require(iequals_ascii(hostname, kSetupHost) || iequals_ascii(hostname, kCheckHost));
}

void check_plain(const HttpRequest& request) {
  auto target = parse_request_target(request.target);
  std::string path = intercepted_path(request.target);
  require(!path.empty() && path.front() == '/');
  if (!target) {
    require(path == "/");
    return;
  }
  require(path == target->path_and_query);
  require(!target->path.empty() && target->path.front() == '/');
  require(target->path_and_query.starts_with(target->path));
  if (!target->scheme.empty()) {
    require(!target->host.empty() && !target->authority.empty());
    require(!has_space_or_control(target->authority));
  } else {
    require(target->authority.empty() && target->host.empty() && !target->port);
  }
  auto route = route_plain(target->host, target->path, kSetupHost, kCheckHost);
  if (iequals_ascii(target->host, kSetupHost)) require(route == PlainRoute::setup_host);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kMaxRequestHeaderBytes);
  parser.body_limit(kMaxRequestBodyBytes);
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // Fed as the listener's reads would be: whatever arrived so far, until the head is complete.
  while (!rest.empty() && !parser.is_header_done()) {
    boost::beast::error_code error;
    std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), error);
    if (error && error != http::error::need_more) return 0;
    if (used == 0) return 0;  // the head is not complete: the listener would wait for more
    rest.remove_prefix(used);
  }
  if (!parser.is_header_done()) return 0;

  HttpRequest request = request_from_head(parser.get().base());
  require(!request.method.empty() && request.method == parser.get().method_string());
  require(request.version == 10 || request.version == 11);
  require(request.headers.size() ==
          static_cast<std::size_t>(std::distance(parser.get().begin(), parser.get().end())));
  check_framing(request, parser.chunked());
  if (iequals_ascii(request.method, "CONNECT")) {
    check_connect(request);
  } else {
    check_plain(request);
  }
  return 0;
}
