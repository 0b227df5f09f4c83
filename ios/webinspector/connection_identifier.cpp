#include "ios/webinspector/connection_identifier.hpp"

#include <openssl/rand.h>

namespace tessavo::ios::webinspector {

std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < random.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[random[i] >> 4]);
    text.push_back(kHex[random[i] & 0x0f]);
  }
  return text;
}

Result<std::string> new_connection_identifier() {
  std::array<std::uint8_t, 16> random{};
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
    return make_error("no random bytes for the connection identifier");
  }
  return uuid_v4_text(random);
}

}  // namespace tessavo::ios::webinspector
