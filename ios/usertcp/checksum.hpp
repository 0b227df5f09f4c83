#pragma once
// The Internet checksum (ones' complement sum of 16-bit words) and its TCP-over-IPv6 form, whose
// sum also covers a pseudo-header of both addresses, the segment length and the protocol number.
#include <cstdint>
#include <span>

#include "ios/usertcp/ipv6_address.hpp"

namespace tessavo::ios::usertcp {

// Adds bytes to a running sum; only the last chunk of a sum may have an odd length.
std::uint32_t checksum_add(std::uint32_t sum, std::span<const std::uint8_t> bytes);
// Folds the carries and complements: the value that goes into a header.
std::uint16_t checksum_finish(std::uint32_t sum);

// Over a segment whose checksum field is zero this is the value to store; over a segment as
// received it is zero exactly when the stored checksum is right.
std::uint16_t tcp_checksum(const Ipv6Address& source, const Ipv6Address& destination,
                           std::span<const std::uint8_t> segment);

}  // namespace tessavo::ios::usertcp
