#pragma once
// Percent escapes of addresses that reach the shell's schemes.
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::shell {

// Every "%XY" decoded; a "%" not followed by two hex digits makes the whole text unusable.
std::optional<std::string> percent_decode_strict(std::string_view text);
// Escapes that decode are decoded; a stray "%" stays as it is.
std::string percent_decode_lenient(std::string_view text);

}  // namespace tessavo::shell
