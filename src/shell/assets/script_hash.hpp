#pragma once
#include <string>
#include <string_view>

namespace tessavo::shell {

// "'sha256-" + standard Base64 (padded) of the SHA-256 digest + "'": a policy source.
std::string sha256_source(std::string_view bytes);

// Standard Base64 with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace tessavo::shell
