#pragma once
// Parses a captured JSON request body into ordered JSON. Objects keep the first position of each
// name (a repeated name takes the later value), as ordered_json does, but names are looked up through
// an index: ordered_json's linear search made a body of many distinct names take quadratic time
// (seconds for a few hundred kilobytes). Nesting deeper than max_depth, or more than max_values
// values (containers included), fails over budget before the value past the limit is made.
#include <cstddef>
#include <string_view>

#include "common/json.hpp"
#include "proxy/payload/budgeted_result.hpp"

namespace tessavo::payload {

BudgetedResult<Json> parse_json_body(std::string_view text, int max_depth, std::size_t max_values);

}  // namespace tessavo::payload
