#pragma once
#include <string>
#include <string_view>

namespace tessavo {

// Decodes bytes as UTF-8, replacing every invalid sequence with U+FFFD (maximal subparts, as the
// Unicode standard recommends), so the result is always valid UTF-8.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string trim_unicode_whitespace(std::string_view text);

}  // namespace tessavo
