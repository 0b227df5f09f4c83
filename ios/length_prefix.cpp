#include "ios/length_prefix.hpp"

#include <fmt/format.h>

namespace tessavo::ios {

std::string encode_length_prefixed(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(4 + body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out.append(body);
  return out;
}

Result<std::uint32_t> parse_length_prefix(std::string_view prefix, std::uint32_t max) {
  if (prefix.size() < 4) return make_error("short length prefix");
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < 4; ++k) length = (length << 8) | static_cast<std::uint8_t>(prefix[k]);
  if (length > max) {
    return make_error(
        fmt::format("device announced a message of {} bytes, more than the {} allowed", length, max));
  }
  return length;
}

}  // namespace tessavo::ios
