#include "src/app/managed_state.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tessavo::app {

std::uint64_t seconds_since_epoch_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

void StateRegistry::duplicate(const char* type_name) {
  std::fprintf(stderr, "state for type '%s' is already being managed\n", type_name);
  std::abort();
}

}  // namespace tessavo::app
