#pragma once
// Letter-case helpers for matching host names and methods.
#include <string>
#include <string_view>

#include "common/text_case.hpp"

namespace tessavo::proxy {

inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

using tessavo::unicode_lower;

}  // namespace tessavo::proxy
