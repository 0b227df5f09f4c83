#pragma once
// Reading request targets as the proxy's listener and intercepted connections receive them:
// the authority of a CONNECT, the absolute form of a proxy request, the origin form of a request
// inside an intercepted connection. Plain functions, no sockets.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::proxy::net {

// A CONNECT target "host:port" as written; empty when the target carries no authority.
std::string connect_authority(std::string_view target);

// The host of an authority without its port: the text before the first ':', or the inside of the
// brackets for a bracketed IPv6 literal ("[::1]:443" -> "::1").
std::string authority_hostname(std::string_view authority);

// The port of an authority, when it names a valid one.
std::optional<std::uint16_t> authority_port(std::string_view authority);

struct TargetParts {
  std::string scheme;     // lower-case; empty for origin form
  std::string authority;  // as written, without user info; empty for origin form
  std::string host;       // without port or brackets
  std::optional<std::uint16_t> port;
  std::string path;            // without query; "/" when empty
  std::string path_and_query;  // "/" when empty
};

// Splits an absolute-form or origin-form request target. Answers nothing for a target with a
// scheme but an unreadable authority or port.
std::optional<TargetParts> parse_request_target(std::string_view target);

// The default port for a scheme ("http" 80, "https" 443).
std::optional<std::uint16_t> default_port(std::string_view scheme);

// Path and query of a request inside an intercepted connection: the target's own for origin and
// absolute form, "/" for anything else.
std::string intercepted_path(std::string_view target);

}  // namespace tessavo::proxy::net
