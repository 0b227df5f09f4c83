#include "proxy/http1_framing.hpp"

#include <boost/beast/http/error.hpp>

namespace tessavo::proxy {

std::optional<std::string> http1_framing_fault(const HeaderList& headers, bool parsed_chunked) {
  bool has_length = false;
  bool has_coding = false;
  std::size_t codings = 0;
  bool only_chunked = true;
  for (const auto& [name, value] : headers) {
    if (iequals_ascii(name, "content-length")) has_length = true;
    if (!iequals_ascii(name, "transfer-encoding")) continue;
    has_coding = true;
    for_each_list_element(value, [&](std::string_view coding) {
      ++codings;
      only_chunked = only_chunked && iequals_ascii(coding, "chunked");
      return only_chunked;
    });
  }
  if (!has_coding) {
    if (parsed_chunked) return "the parser read a body as chunked without Transfer-Encoding";
    return std::nullopt;
  }
  if (has_length) return "Transfer-Encoding together with Content-Length";
  if (codings != 1 || !only_chunked) return "Transfer-Encoding other than chunked";
  if (!parsed_chunked) return "Transfer-Encoding chunked that the parser did not read as chunked";
  return std::nullopt;
}

std::optional<std::string> http1_framing_error_text(const boost::system::error_code& error) {
  namespace http = boost::beast::http;
  if (error == http::error::bad_content_length || error == http::error::multiple_content_length ||
      error == http::error::bad_transfer_encoding) {
    return error.message();
  }
  return std::nullopt;
}

std::optional<std::uint64_t> declared_content_length(const HeaderList& headers) {
  std::optional<std::uint64_t> declared;
  bool sound = true;
  for (const auto& [name, value] : headers) {
    if (!sound) break;
    if (!iequals_ascii(name, "content-length")) continue;
    for_each_list_element(value, [&](std::string_view digits) {
      std::uint64_t length = 0;
      sound = digits.size() <= 18;  // below 2^63 without overflow checks
      for (char c : digits) {
        if (!sound) break;
        sound = c >= '0' && c <= '9';
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (sound && declared && *declared != length) sound = false;
      if (sound) declared = length;
      return sound;
    });
  }
  return sound ? declared : std::nullopt;
}

Http1Framing request_framing(const HttpRequest& request, unsigned version) {
  if (request.chunked && version == 11) return {true, std::nullopt, true};
  if (request.body.empty() && !request.chunked && !find_header(request.headers, "content-length")) return {};
  return {false, request.body.size(), true};
}

Http1Framing response_framing(const HttpResponse& response, unsigned version, bool head_request) {
  if (response.status < 200 || response.status == 204) return {};
  if (head_request || response.status == 304) {
    if (response.chunked) return {version == 11, std::nullopt, false};
    return {false, declared_content_length(response.headers), false};
  }
  if (response.chunked && version == 11) return {true, std::nullopt, true};
  return {false, response.body.size(), true};
}

}  // namespace tessavo::proxy
