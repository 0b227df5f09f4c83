#include "common/blocking_pool.hpp"

#include <algorithm>
#include <system_error>

namespace tessavo {

BlockingPool::BlockingPool(BlockingPoolLimits limits) : limits_(limits) {}

BlockingPool::~BlockingPool() {
  stop();
  // Services made on this context let go of their handlers while the queue still exists.
  shutdown();
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

std::size_t BlockingPool::idle_thread_count() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void BlockingPool::submit(Task task) {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    queue_.push_back(std::move(task));
    // Every queued task has an idle thread of its own, or gets a new thread while the ceiling allows.
    if (idle_ >= queue_.size() || threads_.size() >= std::max<std::size_t>(1, limits_.max_threads)) {
      wake_.notify_one();
    } else {
      try {
        std::thread thread([this] { work(); });
        const auto id = thread.get_id();
        threads_.emplace(id, std::move(thread));
      } catch (const std::system_error&) {
        // No thread to be had now: the task waits for a running one, or for the next submission.
      }
    }
    finished.swap(finished_);
  }
  for (std::thread& thread : finished) thread.join();
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    if (!queue_.empty()) {
      {
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        // The task goes before the lock is taken again: its destruction may submit more work.
      }
      lock.lock();
      continue;
    }
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, limits_.keep_alive, [this] { return stopped_ || !queue_.empty(); });
    --idle_;
    if (!woken) break;
  }
  // Handed over to be joined by the next submission or by stop(); after stop() took it, nobody needs it.
  if (auto self = threads_.find(std::this_thread::get_id()); self != threads_.end()) {
    finished_.push_back(std::move(self->second));
    threads_.erase(self);
  }
}

void BlockingPool::stop() {
  std::vector<std::thread> threads;
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    wake_.notify_all();
    for (auto& [id, thread] : threads_) threads.push_back(std::move(thread));
    threads_.clear();
    for (std::thread& thread : finished_) threads.push_back(std::move(thread));
    finished_.clear();
  }
  for (std::thread& thread : threads) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // stopped from one of its own tasks: it ends when that task returns
    } else {
      thread.join();
    }
  }
  {
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
  }
  // Dropped outside the lock: a handler's destruction may try to submit again, which stop refuses.
  dropped.clear();
}

}  // namespace tessavo
