#include "ios/mux_address.hpp"

#include <arpa/inet.h>

#include <cstdlib>

#include "common/utf8.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text) {
  std::string host;
  std::string_view port_text;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = std::string(text.substr(1, close - 1));
    port_text = text.substr(close + 2);
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return std::nullopt;
    auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    asio::ip::address_v6::bytes_type bytes;
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = v6.s6_addr[k];
    return asio::ip::tcp::endpoint(asio::ip::address_v6(bytes), *port);
  }
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  host = std::string(text.substr(0, colon));
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) != 1) return std::nullopt;
  auto port = parse_port(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return asio::ip::tcp::endpoint(asio::ip::address_v4(ntohl(v4.s_addr)), *port);
}

MuxAddress mux_address_from(const char* environment_value) {
  if (environment_value != nullptr && is_valid_utf8(environment_value)) {
    if (auto endpoint = parse_socket_address(environment_value)) return MuxAddress{*endpoint};
  }
#ifdef _WIN32
  return MuxAddress{asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), 27015)};
#else
  return MuxAddress{std::string(kLinuxMuxSocketPath)};
#endif
}

MuxAddress current_mux_address() {
  return mux_address_from(std::getenv("USBMUXD_SOCKET_ADDRESS"));
}

}  // namespace tessavo::ios
