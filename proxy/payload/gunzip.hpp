#pragma once
// One gzip stream, decoded to its end with its checksum verified, never past a size cap: a few
// kilobytes of crafted input can otherwise expand to gigabytes. Passing the cap is an over-budget
// error; a broken stream is a plain one.
#include <cstddef>
#include <string>
#include <string_view>

#include "proxy/payload/budgeted_result.hpp"

namespace tessavo::payload {

BudgetedResult<std::string> gunzip(std::string_view compressed, std::size_t max_decoded_size);

}  // namespace tessavo::payload
