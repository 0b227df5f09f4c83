#include "proxy/net/request_target.hpp"

#include <charconv>

#include "proxy/http_message.hpp"

namespace tessavo::proxy::net {

namespace {

bool has_space_or_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Splits "host", "host:port", "[v6]" or "[v6]:port".
bool split_authority(std::string_view authority, std::string& host, std::string_view& port_text) {
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = std::string(authority.substr(1, close - 1));
    auto rest = authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    port_text = rest.empty() ? std::string_view() : rest.substr(1);
    return true;
  }
  auto colon = authority.find(':');
  host = std::string(authority.substr(0, colon));
  port_text = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
  return true;
}

}  // namespace

std::string connect_authority(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('/') != std::string_view::npos ||
      has_space_or_control(target)) {
    return {};
  }
  return std::string(target);
}

std::string authority_hostname(std::string_view authority) {
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close != std::string_view::npos) return std::string(authority.substr(1, close - 1));
  }
  return std::string(authority.substr(0, authority.find(':')));
}

std::optional<std::uint16_t> authority_port(std::string_view authority) {
  std::string host;
  std::string_view port_text;
  if (!split_authority(authority, host, port_text)) return std::nullopt;
  return parse_port(port_text);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (iequals_ascii(scheme, "http")) return 80;
  if (iequals_ascii(scheme, "https")) return 443;
  return std::nullopt;
}

std::optional<TargetParts> parse_request_target(std::string_view target) {
  TargetParts parts;
  std::string_view rest = target;
  auto scheme_end = target.find("://");
  auto first_slash = target.find('/');
  if (scheme_end != std::string_view::npos &&
      (first_slash == std::string_view::npos || scheme_end < first_slash)) {
    parts.scheme = to_lower_ascii(target.substr(0, scheme_end));
    if (parts.scheme.empty()) return std::nullopt;
    rest = target.substr(scheme_end + 3);
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (authority.empty() || has_space_or_control(authority)) return std::nullopt;
    std::string_view port_text;
    if (!split_authority(authority, parts.host, port_text) || parts.host.empty()) return std::nullopt;
    if (!port_text.empty()) {
      parts.port = parse_port(port_text);
      if (!parts.port) return std::nullopt;
    }
    parts.authority = std::string(authority);
  } else if (target.empty() || target.front() != '/') {
    // Neither absolute nor origin form ("*", an authority): no path of its own.
    parts.path = "/";
    parts.path_and_query = "/";
    return parts;
  }
  auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  auto query = rest.find('?');
  std::string_view path = rest.substr(0, query);
  parts.path = path.empty() ? "/" : std::string(path);
  parts.path_and_query = parts.path;
  if (query != std::string_view::npos) parts.path_and_query += rest.substr(query);
  return parts;
}

std::string intercepted_path(std::string_view target) {
  auto parts = parse_request_target(target);
  if (!parts) return "/";
  return parts->path_and_query;
}

}  // namespace tessavo::proxy::net
