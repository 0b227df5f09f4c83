#include "devtools/relay_addressing.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

namespace tessavo::devtools {
namespace {

char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Splits "scheme://authority/rest" at the end of the authority; nothing without "://".
struct AbsoluteParts {
  std::string_view scheme;
  std::string_view authority;
  std::string_view rest;  // from the first '/', '?' or '#' after the authority, possibly empty
};
std::optional<AbsoluteParts> split_absolute(std::string_view url) {
  const auto separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, separator);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  const std::string_view after = url.substr(separator + 3);
  const auto end = std::min(after.find_first_of("/?#"), after.size());
  return AbsoluteParts{scheme, after.substr(0, end), after.substr(end)};
}

// "host:port" or "[v6]:port" into host and port text; the port is empty when not written.
std::pair<std::string_view, std::string_view> split_host_port(std::string_view authority) {
  if (const auto at = authority.rfind('@'); at != std::string_view::npos)
    authority = authority.substr(at + 1);
  const auto bracket = authority.rfind(']');
  const auto colon = authority.rfind(':');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) {
    return {authority, {}};
  }
  return {authority.substr(0, colon), authority.substr(colon + 1)};
}

std::optional<std::uint16_t> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A path-and-query that always starts with '/': a bare query gets the root path in front.
std::string rooted(std::string_view rest) {
  if (rest.empty() || rest.front() == '#') return "/";
  if (rest.front() == '?') return "/" + std::string(rest);
  return std::string(rest);
}

}  // namespace

std::string relayed_path(std::string_view request_target) {
  if (!request_target.empty() && request_target.front() == '/') return std::string(request_target);
  if (auto parts = split_absolute(request_target)) return rooted(parts->rest);
  // Authority form ("host:port"), "*" and the like name no path.
  return "/";
}

std::string target_url(std::uint16_t target_port, std::string_view path) {
  return fmt::format("ws://127.0.0.1:{}{}", target_port, path);
}

std::optional<WebSocketAddress> parse_ws_url(std::string_view url) {
  auto parts = split_absolute(url);
  if (!parts || !equal_ignoring_case(parts->scheme, "ws")) return std::nullopt;
  auto [host, port_text] = split_host_port(parts->authority);
  if (host.empty()) return std::nullopt;
  WebSocketAddress address;
  // A bracketed IPv6 literal is an address without its brackets.
  address.host = host.size() > 2 && host.front() == '[' && host.back() == ']'
                     ? std::string(host.substr(1, host.size() - 2))
                     : std::string(host);
  if (!port_text.empty()) {
    auto port = port_number(port_text);
    if (!port) return std::nullopt;
    address.port = *port;
  }
  address.target = rooted(parts->rest);
  address.host_header = std::string(parts->authority);
  return address;
}

bool origin_allowed(const std::optional<std::string_view>& origin, const std::vector<std::string>& allowed) {
  if (!origin) return true;
  return std::any_of(allowed.begin(), allowed.end(),
                     [&](const std::string& candidate) { return equal_ignoring_case(*origin, candidate); });
}

std::optional<std::string> http_origin_of(std::string_view url) {
  auto parts = split_absolute(url);
  if (!parts) return std::nullopt;
  const std::string scheme = lowered(parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto [host, port_text] = split_host_port(parts->authority);
  if (host.empty()) return std::nullopt;
  std::string origin = scheme + "://" + lowered(host);
  if (!port_text.empty()) {
    auto port = port_number(port_text);
    if (!port) return std::nullopt;
    const std::uint16_t default_port = scheme == "http" ? 80 : 443;
    if (*port != default_port) origin += ":" + std::to_string(*port);
  }
  return origin;
}

}  // namespace tessavo::devtools
