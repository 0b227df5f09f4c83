#pragma once
// A lock that a coroutine awaits without holding its thread, usable from any thread of the runtime.
// Waiters are served in arrival order.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

namespace tessavo::devtools {

class AsyncMutex {
 public:
  explicit AsyncMutex(boost::asio::any_io_executor executor) : slot_(std::move(executor), 1) {}

  boost::asio::awaitable<void> lock();
  void unlock();

  // Unlocks when it goes, also when the holder ends by an exception.
  class Hold {
   public:
    explicit Hold(AsyncMutex& mutex) : mutex_(&mutex) {}
    ~Hold() { mutex_->unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    AsyncMutex* mutex_;
  };

 private:
  // One buffered element means "held"; a locker that finds it full waits as a pending sender, and
  // taking the element out hands the lock to the first of them.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> slot_;
};

}  // namespace tessavo::devtools
