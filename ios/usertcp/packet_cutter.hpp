#pragma once
// Cuts the tunnel's byte stream into IPv6 packets: each is 40 bytes of header plus the payload
// length the header states. A wrong version nibble or a length beyond the limit means the stream
// is not (or no longer) a packet stream; that failure is final, as no later byte can be trusted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/result.hpp"

namespace tessavo::ios::usertcp {

// The IPv6 payload length is 16 bits; no packet can be longer than this whatever the MTU says.
inline constexpr std::size_t kMaxIpv6PacketSize = 40 + 0xffff;
inline constexpr std::size_t kMinIpv6Mtu = 1280;

class PacketCutter {
 public:
  // Packets longer than `mtu` (raised to the IPv6 minimum, capped by kMaxIpv6PacketSize) fail.
  explicit PacketCutter(std::size_t mtu);

  void feed(std::span<const std::uint8_t> bytes);
  // The next whole packet; nothing while more bytes are needed.
  Result<std::optional<std::vector<std::uint8_t>>> next();
  std::size_t max_packet_size() const { return max_packet_size_; }

 private:
  std::size_t max_packet_size_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  std::optional<Error> failure_;
};

}  // namespace tessavo::ios::usertcp
