#pragma once
// The shared asynchronous runtime: a multi-threaded Asio pool that task commands and the libraries'
// servers run on, and a separate pool for blocking work (key generation, file reads) so that slow
// calls never hold the I/O threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>

namespace tessavo {

class Runtime {
 public:
  explicit Runtime(std::size_t io_threads = 0, std::size_t blocking_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::any_io_executor executor() { return io_.get_executor(); }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

  // Stops accepting work, lets running handlers finish and joins every thread.
  void shutdown();

 private:
  boost::asio::thread_pool io_;
  boost::asio::thread_pool blocking_;
  bool stopped_ = false;
};

}  // namespace tessavo
