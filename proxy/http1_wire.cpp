#include "proxy/http1_wire.hpp"

#include <boost/beast/http/status.hpp>
#include <charconv>

namespace tessavo::proxy {

namespace {

constexpr std::string_view kLastChunkAfterData = "\r\n0\r\n\r\n";
constexpr std::string_view kLastChunkAlone = "0\r\n\r\n";

std::size_t fields_size(const HeaderList& headers) {
  std::size_t size = 2;
  for (const auto& [name, value] : headers) size += name.size() + value.size() + 4;
  return size;
}

void append_fields(std::string& out, const HeaderList& headers, bool title_case_names) {
  for (const auto& [name, value] : headers) {
    if (title_case_names) {
      out += title_case_header(name);
    } else {
      out += name;
    }
    out += ": ";
    out += value;
    out += "\r\n";
  }
  out += "\r\n";
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Whether a comma-separated token list holds `token` (ignoring case and parameters after ';').
bool lists_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    auto comma = list.find(',');
    auto item = trimmed(list.substr(0, comma));
    item = trimmed(item.substr(0, item.find(';')));
    if (iequals_ascii(item, token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string http1_request_head(std::string_view method, std::string_view target, unsigned version,
                               const HeaderList& headers) {
  std::string out;
  out.reserve(method.size() + target.size() + 11 + fields_size(headers));
  out += method;
  out += ' ';
  out += target;
  out += version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
  append_fields(out, headers, false);
  return out;
}

std::string http1_response_head(unsigned status, std::string_view reason, unsigned version,
                                const HeaderList& headers, bool title_case_names) {
  namespace http = boost::beast::http;
  if (reason.empty()) reason = http::obsolete_reason(http::int_to_status(status));
  std::string out;
  out.reserve(reason.size() + 16 + fields_size(headers));
  out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += std::to_string(status);
  out += ' ';
  out += reason;
  out += "\r\n";
  append_fields(out, headers, title_case_names);
  return out;
}

bool http1_chunked(const HeaderList& headers) {
  // Several fields make one list: the last coding of the last field is the one that frames the body.
  const std::string* codings = nullptr;
  for (const auto& [name, value] : headers) {
    if (iequals_ascii(name, "transfer-encoding")) codings = &value;
  }
  if (!codings) return false;
  std::string_view list = *codings;
  auto last = list.rfind(',');
  auto coding = trimmed(last == std::string_view::npos ? list : list.substr(last + 1));
  return iequals_ascii(trimmed(coding.substr(0, coding.find(';'))), "chunked");
}

bool http1_keep_alive(const HeaderList& headers, unsigned version) {
  auto connection = find_header(headers, "connection");
  if (version == 10) return connection && lists_token(*connection, "keep-alive");
  return !connection || !lists_token(*connection, "close");
}

Http1Wire::Http1Wire(const std::string& head, const std::string& body, bool chunked, bool head_only) {
  namespace asio = boost::asio;
  buffers_[0] = asio::buffer(head);
  if (head_only) return;
  if (!chunked) {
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
