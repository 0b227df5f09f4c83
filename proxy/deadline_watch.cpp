#include "proxy/deadline_watch.hpp"

namespace tessavo::proxy {

std::shared_ptr<DeadlineWatch> DeadlineWatch::create(boost::asio::any_io_executor executor,
                                                     std::function<void()> on_expiry) {
  return std::shared_ptr<DeadlineWatch>(new DeadlineWatch(std::move(executor), std::move(on_expiry)));
}

DeadlineWatch::DeadlineWatch(boost::asio::any_io_executor executor, std::function<void()> on_expiry)
    : timer_(std::move(executor)), on_expiry_(std::move(on_expiry)) {}

void DeadlineWatch::set(Clock::time_point deadline) {
  deadline_ = deadline;
  expired_ = false;
  // A pending wait that ends no later than the deadline is kept: it looks again when it fires.
  if (waiting_until_ > deadline) wait_until(deadline);
}

void DeadlineWatch::clear() {
  deadline_ = Clock::time_point::max();
}

void DeadlineWatch::stop() {
  on_expiry_ = nullptr;
  deadline_ = Clock::time_point::max();
  if (waiting_until_ != Clock::time_point::max()) {
    ++generation_;
    waiting_until_ = Clock::time_point::max();
    timer_.cancel();
  }
}

void DeadlineWatch::wait_until(Clock::time_point when) {
  waiting_until_ = when;
  timer_.expires_at(when);  // cancels a wait still pending; its completion sees an old generation
  timer_.async_wait([self = shared_from_this(), generation = ++generation_](boost::system::error_code) {
    self->fired(generation);
  });
}

void DeadlineWatch::fired(std::uint64_t generation) {
  if (generation != generation_) return;
  waiting_until_ = Clock::time_point::max();
  if (deadline_ == Clock::time_point::max() || !on_expiry_) return;  // nothing watched any more
  if (Clock::now() < deadline_) {
    wait_until(deadline_);  // the deadline moved on since this wait began
    return;
  }
  deadline_ = Clock::time_point::max();
  expired_ = true;
  on_expiry_();
}

}  // namespace tessavo::proxy
