#pragma once

namespace tessavo::host::win {

// The process token's elevation; false when the token cannot be opened or read.
bool token_elevated();

}  // namespace tessavo::host::win
