#pragma once
// Unicode letter case for text compared or sorted the way users read it.
#include <string>
#include <string_view>

namespace tessavo {

// Lower-cases every letter of UTF-8 text by its Unicode lower-case mapping. Bytes that are not
// valid UTF-8 are kept as they are.
std::string unicode_lower(std::string_view text);

}  // namespace tessavo
