#include "ios/usertcp/packet_cutter.hpp"

#include <algorithm>
#include <string>

namespace tessavo::ios::usertcp {

namespace {
constexpr std::size_t kHeaderSize = 40;
}

PacketCutter::PacketCutter(std::size_t mtu)
    : max_packet_size_(std::clamp(mtu, kMinIpv6Mtu, kMaxIpv6PacketSize)) {}

void PacketCutter::feed(std::span<const std::uint8_t> bytes) {
  if (failure_) return;
  // Drop what was already handed out before growing, so the buffer stays near one packet.
  if (start_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

Result<std::optional<std::vector<std::uint8_t>>> PacketCutter::next() {
  if (failure_) return *failure_;
  const std::size_t available = buffer_.size() - start_;
  if (available == 0) return std::optional<std::vector<std::uint8_t>>();
  const std::uint8_t* head = buffer_.data() + start_;
  // The version is checked on the first byte so garbage fails at once, not after 40 bytes.
  if ((head[0] >> 4) != 6) {
    failure_ = make_error("tunnel packet has IP version " + std::to_string(head[0] >> 4) + ", not 6");
    return *failure_;
  }
  if (available < kHeaderSize) return std::optional<std::vector<std::uint8_t>>();
  const std::size_t size = kHeaderSize + (static_cast<std::size_t>(head[4]) << 8 | head[5]);
  if (size > max_packet_size_) {
    failure_ = make_error("tunnel packet of " + std::to_string(size) + " bytes exceeds the limit of " +
                          std::to_string(max_packet_size_));
    return *failure_;
  }
  if (available < size) return std::optional<std::vector<std::uint8_t>>();
  std::vector<std::uint8_t> packet(head, head + size);
  start_ += size;
  return std::optional<std::vector<std::uint8_t>>(std::move(packet));
}

}  // namespace tessavo::ios::usertcp
