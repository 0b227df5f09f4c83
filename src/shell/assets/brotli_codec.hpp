#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::shell {

// One brotli stream of the whole input, at the best compression.
std::string brotli_compress(std::string_view input);

// The whole decompressed stream; nothing when the data is not one complete brotli stream or
// would grow past max_output bytes.
std::optional<std::string> brotli_decompress(std::string_view input, std::size_t max_output = 256u << 20);

}  // namespace tessavo::shell
