#include "src/libs/common/runtime.hpp"

#include <algorithm>
#include <thread>

namespace tessavo {
namespace {
std::size_t default_io_threads() {
  return std::max(2u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t io_threads, std::size_t blocking_threads)
    : io_(io_threads ? io_threads : default_io_threads()),
      blocking_(std::max<std::size_t>(1, blocking_threads)) {}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  io_.stop();
  blocking_.stop();
  io_.join();
  blocking_.join();
}

}  // namespace tessavo
