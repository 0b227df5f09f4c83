#pragma once
// A thread that nobody waits for, with a stack size of the caller's choice.
#include <cstddef>
#include <functional>

#include "common/result.hpp"

namespace tessavo::ios::webinspector {

// Starts `work` on a new detached thread; fails with the system's text when it cannot be started.
Status start_detached_thread(std::size_t stack_bytes, std::function<void()> work);

}  // namespace tessavo::ios::webinspector
