#pragma once
// The identifier a Web Inspector connection introduces itself with: a random (version 4) UUID,
// hyphenated, in upper case, as the device's own clients write it.
#include <array>
#include <cstdint>
#include <string>

#include "common/result.hpp"

namespace tessavo::ios::webinspector {

// The version and variant bits set on 16 random bytes, then the text form.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);
// From the operating system's random source.
Result<std::string> new_connection_identifier();

}  // namespace tessavo::ios::webinspector
