#pragma once
// Little-endian fields of zip and Android binary XML records. Callers check the bounds first
// (`fits`), so these never read past the view.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessavo::android::apk {

// Whether [offset, offset + length) lies inside a buffer of `size` bytes, without overflow.
constexpr bool fits(std::uint64_t size, std::uint64_t offset, std::uint64_t length) {
  return offset <= size && length <= size - offset;
}

inline std::uint8_t le8(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint8_t>(bytes[at]);
}

inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(le8(bytes, at) | (le8(bytes, at + 1) << 8));
}

inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) |
         (static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16);
}

inline std::uint64_t le64(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint64_t>(le32(bytes, at)) |
         (static_cast<std::uint64_t>(le32(bytes, at + 4)) << 32);
}

}  // namespace tessavo::android::apk
