#include "common/utf8.hpp"

#include <array>
#include <cstdint>

namespace tessavo {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is invalid. `consumed` is the length
// of the maximal invalid prefix to replace by one U+FFFD when the sequence is invalid.
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(i);
  consumed = 1;
  if (b0 < 0x80) return 1;
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= text.size()) return 0;
    std::uint8_t b = byte(i + k);
    std::uint8_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return 0;
    consumed = k + 1;
  }
  return len;
}

std::uint32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(text[i + k])); };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed;
    std::size_t len = valid_sequence(bytes, i, consumed);
    if (len) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += consumed;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Bodies are mostly ASCII: pass over it without the sequence check per byte.
    if (static_cast<std::uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed;
    std::size_t len = valid_sequence(bytes, i, consumed);
    if (!len) return false;
    i += len;
  }
  return true;
}

std::string trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  std::size_t i = 0;
  bool seen_non_space = false;
  while (i < text.size()) {
    std::size_t consumed;
    std::size_t len = valid_sequence(text, i, consumed);
    bool space = len && is_unicode_space(decode_at(text, i, len));
    if (!len) len = consumed;
    if (!space) {
      if (!seen_non_space) begin = i;
      seen_non_space = true;
      end = i + len;
    }
    i += len;
  }
  if (!seen_non_space) return {};
  return std::string(text.substr(begin, end - begin));
}

}  // namespace tessavo
