#pragma once
// The shared asynchronous runtime: a multi-threaded Asio pool that task commands and the libraries'
// servers run on, a separate pool for blocking work (key generation, file reads) that grows on demand
// so that slow calls never hold the I/O threads nor each other, and single-threaded event loops for
// servers whose connections should each stay on one thread.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/blocking_pool.hpp"

namespace tessavo {

class Runtime {
 public:
  // io_threads 0: one event loop per CPU this process may use, and a small task pool beside them (the
  // loops carry the proxy's connections; commands need few threads), so the two do not compete for the
  // same CPUs. A number: that many loops and that many pool threads.
  explicit Runtime(std::size_t io_threads = 0, BlockingPoolLimits blocking = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }
  // One executor per event loop (as many loops as I/O threads), each loop run by a thread of its
  // own; made on first call. Work on one loop never changes thread.
  std::vector<boost::asio::any_io_executor> loop_executors();

  // Stops accepting work, lets running handlers finish and joins every thread.
  void shutdown();

 private:
  using LoopGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

  // The loops are declared first so that they are destroyed last: work left in the pools may still
  // hold sockets of a loop, and must let go of them while the loop exists.
  std::size_t loop_count_;
  std::mutex loops_mutex_;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops_;
  std::vector<LoopGuard> loop_guards_;
  std::vector<std::thread> loop_threads_;
  bool stopped_ = false;
  boost::asio::thread_pool io_;
  BlockingPool blocking_;
};

}  // namespace tessavo
