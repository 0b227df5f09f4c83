#pragma once
// The desktop's default handler for an address (the user's browser for web addresses, the file
// manager for folders), as GIO finds it.
#include <stdexcept>
#include <string>

namespace tessavo::shell {

// Throws std::runtime_error naming the address and GIO's reason when no handler takes it.
void open_with_default_handler(const std::string& uri);

}  // namespace tessavo::shell
