#pragma once
// One whole line on standard error; lines from parallel connections never interleave.
#include <string_view>

namespace tessavo::proxy::net {

void log_line(std::string_view text);

}  // namespace tessavo::proxy::net
