#pragma once
// Letter-case helpers for matching host names and methods.
#include <string>
#include <string_view>

namespace tessavo::proxy {

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases every letter of UTF-8 text by its Unicode lower-case mapping. Bytes that are not
// valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace tessavo::proxy
