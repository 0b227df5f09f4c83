#pragma once
// The runtime's pool for blocking work (key generation, child processes, waits for device threads).
// It grows on demand: a task that finds no idle thread gets a new one, up to a ceiling that desktop
// use never reaches, so a call that blocks for long never holds up the next one; a thread left idle
// for the keep-alive ends. It is an Asio execution context whose executor fits any_io_executor.
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tessavo {

struct BlockingPoolLimits {
  std::size_t max_threads = 512;
  std::chrono::milliseconds keep_alive{10000};
};

class BlockingPool : public boost::asio::execution_context {
 public:
  class executor_type;

  explicit BlockingPool(BlockingPoolLimits limits = {});
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  executor_type get_executor() noexcept;

  // Threads alive now, busy or idle; of those, the ones waiting for a task.
  std::size_t thread_count() const;
  std::size_t idle_thread_count() const;

  // Starts no further task, lets the running ones finish and joins every thread; tasks still queued
  // are dropped. Later tasks are dropped at once.
  void stop();

 private:
  // A queued task: any move-only callable, as Asio hands its handlers over.
  class Task {
   public:
    template <typename F>
    explicit Task(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}
    void operator()() { impl_->run(); }

   private:
    struct Base {
      virtual ~Base() = default;
      virtual void run() = 0;
    };
    template <typename F>
    struct Impl final : Base {
      explicit Impl(F&& f) : f(std::move(f)) {}
      explicit Impl(const F& f) : f(f) {}
      void run() override { f(); }
      F f;
    };
    std::unique_ptr<Base> impl_;
  };

  void submit(Task task);
  void work();

  const BlockingPoolLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::map<std::thread::id, std::thread> threads_;  // alive
  std::vector<std::thread> finished_;               // ended, not yet joined
  std::size_t idle_ = 0;                            // threads waiting for a task
  bool stopped_ = false;
};

class BlockingPool::executor_type {
 public:
  BlockingPool& query(boost::asio::execution::context_t) const noexcept { return *pool_; }
  static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
    return boost::asio::execution::blocking.never;
  }
  executor_type require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

  template <typename F>
  void execute(F&& f) const {
    pool_->submit(Task(std::forward<F>(f)));
  }

  friend bool operator==(const executor_type& a, const executor_type& b) noexcept {
    return a.pool_ == b.pool_;
  }
  friend bool operator!=(const executor_type& a, const executor_type& b) noexcept {
    return a.pool_ != b.pool_;
  }

 private:
  friend class BlockingPool;
  explicit executor_type(BlockingPool& pool) noexcept : pool_(&pool) {}
  BlockingPool* pool_;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept {
  return executor_type(*this);
}

}  // namespace tessavo
