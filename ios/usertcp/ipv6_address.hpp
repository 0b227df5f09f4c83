#pragma once
// IPv6 addresses as the tunnel hands them over (text) and as packets carry them (16 bytes).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios::usertcp {

using Ipv6Address = std::array<std::uint8_t, 16>;

// Accepts the usual text forms ("fd00::2", "fdc2:...:1"); fails with the text it could not read.
Result<Ipv6Address> parse_ipv6_address(std::string_view text);
std::string format_ipv6_address(const Ipv6Address& address);
// "[fd00::1]:5000", the form used in error texts.
std::string format_endpoint(const Ipv6Address& address, std::uint16_t port);

}  // namespace tessavo::ios::usertcp
