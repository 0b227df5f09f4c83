#pragma once
// One gzip stream, decoded to its end with its checksum verified, never past a size cap: a few
// kilobytes of crafted input can otherwise expand to gigabytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::payload {

Result<std::string> gunzip(std::string_view compressed, std::size_t max_decoded_size);

}  // namespace tessavo::payload
