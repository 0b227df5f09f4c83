#pragma once
// Where the host's device multiplexer listens: USBMUXD_SOCKET_ADDRESS when it holds an IP socket
// address, otherwise the platform's own place (the usbmuxd UNIX socket on Linux, 127.0.0.1:27015 on
// Windows). Read afresh every time; nothing is cached.
#include <boost/asio/ip/tcp.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessavo::ios {

struct MuxAddress {
  // A TCP endpoint, or the path of a UNIX socket.
  std::variant<boost::asio::ip::tcp::endpoint, std::string> where;
};

inline constexpr const char* kLinuxMuxSocketPath = "/var/run/usbmuxd";

// "a.b.c.d:port" or "[ipv6]:port", strictly: no host names, no missing or extra parts.
std::optional<boost::asio::ip::tcp::endpoint> parse_socket_address(std::string_view text);

// The address for an environment value (null when the variable is unset).
MuxAddress mux_address_from(const char* environment_value);
// The address for the process's environment now.
MuxAddress current_mux_address();

}  // namespace tessavo::ios
