#include "proxy/http1_wire.hpp"

#include <boost/beast/http/status.hpp>
#include <charconv>

namespace tessavo::proxy {

namespace {

constexpr std::string_view kLastChunkAfterData = "\r\n0\r\n\r\n";
constexpr std::string_view kLastChunkAlone = "0\r\n\r\n";

constexpr std::string_view kChunkedField = "Transfer-Encoding: chunked\r\n";
constexpr std::string_view kLengthField = "Content-Length: ";

bool is_framing_field(std::string_view name) {
  return iequals_ascii(name, "transfer-encoding") || iequals_ascii(name, "content-length");
}

std::size_t fields_size(const HeaderList& headers) {
  std::size_t size = 2 + kChunkedField.size() + kLengthField.size() + 22;
  for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
  return size;
}

// The fields as held, the peer's framing fields left out and the proxy's own added last.
void append_fields(std::string& out, const HeaderList& headers, bool title_case_names,
                   const Http1Framing& framing) {
  for (const auto& [name, value] : headers) {
    if (is_framing_field(name)) continue;
    if (title_case_names) {
      out += title_case_header(name);
    } else {
      out += name;
    }
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (framing.chunked) {
    out += kChunkedField;
  } else if (framing.content_length) {
    out += kLengthField;
    out += std::to_string(*framing.content_length);
    out += "\r\n";
  }
  out += "\r\n";
}

// Whether a comma-separated token list holds `token` (ignoring case and parameters after ';').
bool lists_token(std::string_view list, std::string_view token) {
  bool found = false;
  for_each_list_element(list, [&](std::string_view item) {
    found = iequals_ascii(trim_blanks(item.substr(0, item.find(';'))), token);
    return !found;
  });
  return found;
}

}  // namespace

std::string http1_request_head(std::string_view method, std::string_view target, unsigned version,
                               const HeaderList& headers, const Http1Framing& framing) {
  std::string out;
  out.reserve(method.size() + target.size() + 11 + fields_size(headers));
  out += method;
  out += ' ';
  out += target;
  out += version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  append_fields(out, headers, false, framing);
  return out;
}

std::string http1_response_head(unsigned status, std::string_view reason, unsigned version,
                                const HeaderList& headers, bool title_case_names,
                                const Http1Framing& framing) {
  namespace http = boost::beast::http;
  if (reason.empty()) reason = http::obsolete_reason(http::int_to_status(status));
  std::string out;
  out.reserve(reason.size() + 16 + fields_size(headers));
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason;
  out += "\r\n";
  append_fields(out, headers, title_case_names, framing);
  return out;
}

bool http1_keep_alive(const HeaderList& headers, unsigned version) {
  auto connection = find_header(headers, "connection");
  if (version == 10) return connection && lists_token(*connection, "keep-alive");
  return !connection || !lists_token(*connection, "close");
}

Http1Wire::Http1Wire(const std::string& head, const std::string& body, const Http1Framing& framing) {
  namespace asio = boost::asio;
  buffers_[0] = asio::buffer(head);
  if (!framing.body_follows) return;
  if (!framing.chunked) {
    buffers_[1] = asio::buffer(body);
    return;
  }
  if (body.empty()) {
    buffers_[1] = asio::buffer(kLastChunkAlone.data(), kLastChunkAlone.size());
    return;
  }
  char digits[20];
  auto end = std::to_chars(digits, digits + sizeof digits, body.size(), 16).ptr;
  chunk_size_.assign(digits, end);
  chunk_size_ += "\r\n";
  buffers_[1] = asio::buffer(chunk_size_);
  buffers_[2] = asio::buffer(body);
  buffers_[3] = asio::buffer(kLastChunkAfterData.data(), kLastChunkAfterData.size());
}

}  // namespace tessavo::proxy
