#pragma once
#include <string>

namespace tessavo {

// The system's text for a failed operating-system call: "{message} (os error {code})".
std::string os_error_text(int code);

// The same for the calling thread's errno.
std::string last_os_error_text();

}  // namespace tessavo
