#pragma once
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo::host::win {

// The running executable's full path (invalid UTF-16 replaced), or the system's text for the
// failure: "{message} (os error {code})".
Result<std::string> executable_path();

// The command-line arguments after the program's own path, as text.
std::vector<std::string> relaunch_arguments();

}  // namespace tessavo::host::win
