#include "ios/usertcp/checksum.hpp"

namespace tessavo::ios::usertcp {

namespace {
constexpr std::uint8_t kProtocolTcp = 6;
}

std::uint32_t checksum_add(std::uint32_t sum, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    sum += static_cast<std::uint32_t>(bytes[i]) << 8 | bytes[i + 1];
    // Folding as we go keeps the sum from overflowing on segments of any length.
    if (sum & 0x8000'0000u) sum = (sum & 0xffff) + (sum >> 16);
  }
  if (i < bytes.size()) sum += static_cast<std::uint32_t>(bytes[i]) << 8;
  return sum;
}

std::uint16_t checksum_finish(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xffff);
}

std::uint16_t tcp_checksum(const Ipv6Address& source, const Ipv6Address& destination,
                           std::span<const std::uint8_t> segment) {
  const auto length = static_cast<std::uint32_t>(segment.size());
  const std::uint8_t tail[8] = {static_cast<std::uint8_t>(length >> 24),
                                static_cast<std::uint8_t>(length >> 16),
                                static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length),
                                0,
                                0,
                                0,
                                kProtocolTcp};
  std::uint32_t sum = checksum_add(0, source);
  sum = checksum_add(sum, destination);
  sum = checksum_add(sum, tail);
  sum = checksum_add(sum, segment);
  return checksum_finish(sum);
}

}  // namespace tessavo::ios::usertcp
