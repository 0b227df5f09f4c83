#include "ios/webinspector/block_queue.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace tessavo::ios::webinspector {

namespace {

namespace asio = boost::asio;

}  // namespace

BlockQueue::BlockQueue(const asio::any_io_executor& executor, std::size_t max_blocks, std::size_t max_bytes,
                       std::atomic<std::size_t>* peak_watch)
    : channel_(executor, max_blocks),
      max_bytes_(max_bytes),
      peak_watch_(peak_watch),
      room_(executor, asio::steady_timer::time_point::max()) {}

asio::awaitable<boost::system::error_code> BlockQueue::send(std::string block) {
  const std::size_t size = block.size();
  while (queued_bytes_ > 0 && queued_bytes_ + size > max_bytes_) {
    co_await room_.async_wait(kUseTuple);
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) co_return asio::error::operation_aborted;
  }
  queued_bytes_ += size;
  if (queued_bytes_ > peak_bytes_) {
    peak_bytes_ = queued_bytes_;
    if (peak_watch_ != nullptr) peak_watch_->store(peak_bytes_, std::memory_order_relaxed);
  }
  auto [error] = co_await channel_.async_send(boost::system::error_code(), std::move(block), kUseTuple);
  if (error) {
    queued_bytes_ -= size;
    room_.cancel();
  }
  co_return error;
}

asio::awaitable<std::tuple<boost::system::error_code, std::string>> BlockQueue::receive() {
  auto [error, block] = co_await channel_.async_receive(kUseTuple);
  if (!error) {
    queued_bytes_ -= block.size();
    room_.cancel();
  }
  co_return std::tuple(error, std::move(block));
}

}  // namespace tessavo::ios::webinspector
