#pragma once
// The SHA-256 of a file on the host, streamed through one 8 KiB buffer.
#include <string>

#include "common/result.hpp"

namespace tessavo::android::apk {

// 64 lower-case hexadecimal digits; errors "Failed to open file: {}" and "Failed to read file: {}"
// with the system's text.
Result<std::string> checksum_apk(const std::string& path);

}  // namespace tessavo::android::apk
