#include "proxy/net/http1_server.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <iterator>

namespace tessavo::proxy::net {

namespace http = boost::beast::http;

std::string describe_http1_error(const boost::system::error_code& error) {
  namespace asio_error = boost::asio::error;
  if (error == http::error::end_of_stream || error == http::error::partial_message ||
      error == asio_error::eof || error == asio_error::connection_reset ||
      error == asio_error::connection_aborted || error == boost::asio::ssl::error::stream_truncated) {
    return "connection closed before message completed";
  }
  if (error == asio_error::broken_pipe) return "broken pipe";
  return error.message();
}

HttpRequest request_from_head(const http::request_header<>& head) {
  HttpRequest request;
  request.method = std::string(head.method_string());
  request.target = std::string(head.target());
  request.version = head.version() == 10 ? 10 : 11;
  request.headers.reserve(static_cast<std::size_t>(std::distance(head.begin(), head.end())));
  for (const auto& field : head)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return request;
}

HttpResponse refused_framing_response(const std::string& fault) {
  HttpResponse response = proxy_answer(400, "Bad Request: " + fault);
  response.headers.emplace_back("connection", "close");
  return response;
}

}  // namespace tessavo::proxy::net
