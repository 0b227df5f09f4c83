#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::shell {

// Standard Base64 (padding optional); nothing on any other character.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace tessavo::shell
