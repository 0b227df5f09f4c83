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
    : io_threads_(io_threads ? io_threads : default_io_threads()),
      io_(io_threads_),
      blocking_(std::max<std::size_t>(1, blocking_threads)) {}

std::vector<boost::asio::any_io_executor> Runtime::loop_executors() {
  std::lock_guard lock(loops_mutex_);
  if (loops_.empty() && !stopped_) {
    for (std::size_t i = 0; i < io_threads_; ++i) {
      auto& loop = loops_.emplace_back(std::make_unique<boost::asio::io_context>(1));
      loop_guards_.emplace_back(loop->get_executor());
      loop_threads_.emplace_back([context = loop.get()] { context->run(); });
    }
  }
  std::vector<boost::asio::any_io_executor> executors;
  for (auto& loop : loops_) executors.emplace_back(loop->get_executor());
  return executors;
}

Runtime::~Runtime() {
  shutdown();
}

void Runtime::shutdown() {
  {
    std::lock_guard lock(loops_mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  io_.stop();
  blocking_.stop();
  for (auto& guard : loop_guards_) guard.reset();
  for (auto& loop : loops_) loop->stop();
  io_.join();
  blocking_.join();
  for (auto& thread : loop_threads_) thread.join();
}

}  // namespace tessavo
