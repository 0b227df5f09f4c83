#include "common/os_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace tessavo {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", message, code);
}

std::string last_os_error_text() {
  return os_error_text(errno);
}

}  // namespace tessavo
