#include "ios/usertcp/ipv6_address.hpp"

#include <boost/asio/ip/address_v6.hpp>

namespace tessavo::ios::usertcp {

Result<Ipv6Address> parse_ipv6_address(std::string_view text) {
  boost::system::error_code error;
  auto address = boost::asio::ip::make_address_v6(std::string(text), error);
  if (error || address.scope_id() != 0) {
    return make_error("not an IPv6 address: \"" + std::string(text) + "\"");
  }
  return address.to_bytes();
}

std::string format_ipv6_address(const Ipv6Address& address) {
  return boost::asio::ip::address_v6(address).to_string();
}

std::string format_endpoint(const Ipv6Address& address, std::uint16_t port) {
  return "[" + format_ipv6_address(address) + "]:" + std::to_string(port);
}

}  // namespace tessavo::ios::usertcp
