// libFuzzer target: arbitrary bytes as the head of a request sent to the proxy's listener, through
// the HTTP/1.1 head parser and our reading of the request target.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proxy/net/http1_server.hpp"
#include "proxy/net/request_target.hpp"

namespace net = tessavo::proxy::net;
namespace http = boost::beast::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(net::kMaxRequestHeaderBytes);
  parser.body_limit(64 * 1024);
  parser.eager(true);
  boost::system::error_code error;
  parser.put(boost::asio::buffer(data, size), error);
  if (!parser.is_header_done()) return 0;
  auto request = net::request_from_head(parser.get().base());
  auto authority = net::connect_authority(request.target);
  if (!authority.empty()) {
    auto hostname = net::authority_hostname(authority);
    auto port = net::authority_port(authority);
    if (hostname.size() > authority.size()) std::abort();
    (void)port;
  }
  if (auto parts = net::parse_request_target(request.target)) {
    if (parts->path.empty() || parts->path_and_query.empty() ||
        parts->path_and_query.rfind(parts->path, 0) != 0) {
      std::abort();
    }
  }
  auto path = net::intercepted_path(request.target);
  if (path.empty() || path.front() != '/') std::abort();
  return 0;
}
