#include "common/runtime.hpp"

#include <thread>

#include "common/usable_cpus.hpp"

namespace tessavo {
namespace {

constexpr std::size_t kDefaultTaskThreads = 2;

}  // namespace

Runtime::Runtime(std::size_t io_threads, BlockingPoolLimits blocking)
    : loop_count_(io_threads ? io_threads : usable_cpu_count()),
      io_(io_threads ? io_threads : kDefaultTaskThreads),
      blocking_(blocking) {}

std::vector<boost::asio::any_io_executor> Runtime::loop_executors() {
  std::lock_guard lock(loops_mutex_);
  if (loops_.empty() && !stopped_) {
    for (std::size_t i = 0; i < loop_count_; ++i) {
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
  for (auto& guard : loop_guards_) guard.reset();
  for (auto& loop : loops_) loop->stop();
  blocking_.stop();
  io_.join();
  for (auto& thread : loop_threads_) thread.join();
}

}  // namespace tessavo
