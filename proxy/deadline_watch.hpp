#pragma once
// A deadline over a connection's operations that costs nothing to move. Setting a deadline only
// stores it; one timer waits for the earliest time it may have to act, and when it fires it
// compares the stored deadline with the clock and waits again for what is left. A keep-alive
// connection that sets a deadline before every read and write thus schedules the event loop's
// timer about once per timeout, not once per operation (each of which could reprogram the
// loop's timerfd and post a cancelled wait).
//
// All calls on the executor's thread (the connection's single-threaded loop).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace tessavo::proxy {

class DeadlineWatch : public std::enable_shared_from_this<DeadlineWatch> {
 public:
  using Clock = std::chrono::steady_clock;

  // `on_expiry` runs (on the executor) when a deadline passes while it is still set; it typically
  // cancels the connection's operations.
  static std::shared_ptr<DeadlineWatch> create(boost::asio::any_io_executor executor,
                                               std::function<void()> on_expiry);

  // Watches until `deadline`, in place of any earlier setting; clears `expired()`.
  void set(Clock::time_point deadline);
  // Nothing watched.
  void clear();
  // Whether a deadline passed (and `on_expiry` ran) since the last `set`.
  bool expired() const { return expired_; }
  // Ends the watch for good: `on_expiry` never runs again. For the owner's destructor.
  void stop();

 private:
  DeadlineWatch(boost::asio::any_io_executor executor, std::function<void()> on_expiry);
  void wait_until(Clock::time_point when);
  void fired(std::uint64_t generation);

  boost::asio::steady_timer timer_;
  std::function<void()> on_expiry_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point waiting_until_ = Clock::time_point::max();  // max: no wait pending
  std::uint64_t generation_ = 0;  // tells a superseded wait's completion from the current one
  bool expired_ = false;
};

}  // namespace tessavo::proxy
