#pragma once
// What the relay decides without touching a socket: the path it passes on, the target address it
// forms, and which browser origins may open it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::devtools {

// The origin of the DevTools front end the program bundles; always allowed.
inline constexpr std::string_view kBundledFrontendOrigin = "tessavo://devtools";

// The path and query of a request target exactly as sent ("/devtools/page/ABC?a=1"), also out of an
// absolute target ("ws://host:port/p?q" gives "/p?q"); "/" when the target carries no path.
std::string relayed_path(std::string_view request_target);

// "ws://127.0.0.1:{port}{path}".
std::string target_url(std::uint16_t target_port, std::string_view path);

// A ws:// address split into what a WebSocket client needs.
struct WebSocketAddress {
  std::string host;  // without the port (and without the brackets of an IPv6 literal)
  std::uint16_t port = 80;
  std::string target;  // path and query, "/" at least
  // The Host header: host, and ":port" when the URL named one.
  std::string host_header;
};
// Nothing for another scheme, a missing host or a port that is not 1-65535.
std::optional<WebSocketAddress> parse_ws_url(std::string_view url);

// An upgrade without an Origin header comes from a non-browser client and is accepted; one with an
// Origin is accepted only for an allowed origin (scheme and host compared without case).
bool origin_allowed(const std::optional<std::string_view>& origin, const std::vector<std::string>& allowed);

// The origin of an http(s) address ("https://Dev.Example:8443/x/y.html" gives
// "https://dev.example:8443", a default port left out); nothing for any other address.
std::optional<std::string> http_origin_of(std::string_view url);

}  // namespace tessavo::devtools
