#pragma once
// Strict UTF-8 validation (no overlong forms, no surrogates, nothing above U+10FFFF) with a fast path
// for ASCII, which is most of what measurement batches carry.
#include <string_view>

namespace tessavo::payload {

bool is_utf8(std::string_view bytes);

}  // namespace tessavo::payload
