#pragma once
// Byte blocks handed from one task of a bridge to another on the same single-threaded runtime,
// bounded in count and in bytes: a sender waits while `max_blocks` blocks are queued, or while its
// block would take the queued bytes past `max_bytes`. A block larger than `max_bytes` passes once
// nothing else is queued, so the bytes queued never exceed the larger of the budget and one block.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <string>
#include <tuple>

namespace tessavo::ios::webinspector {

class BlockQueue {
 public:
  // `peak_watch`, when given, gets the most bytes queued at once as it grows, for another thread
  // to read while the queue runs.
  BlockQueue(const boost::asio::any_io_executor& executor, std::size_t max_blocks, std::size_t max_bytes,
             std::atomic<std::size_t>* peak_watch = nullptr);

  // Queues the block once there is room; its bytes count from the moment it waits for a place among
  // the `max_blocks`. Fails with operation_aborted when the wait for bytes is cancelled.
  boost::asio::awaitable<boost::system::error_code> send(std::string block);
  // The oldest block, waiting while there is none.
  boost::asio::awaitable<std::tuple<boost::system::error_code, std::string>> receive();

  std::size_t queued_bytes() const { return queued_bytes_; }
  std::size_t peak_bytes() const { return peak_bytes_; }

 private:
  using Channel = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;

  Channel channel_;
  std::size_t max_bytes_;
  std::size_t queued_bytes_ = 0;
  std::size_t peak_bytes_ = 0;
  std::atomic<std::size_t>* peak_watch_;
  // Never expires; cancelled whenever a block leaves, for a sender waiting for room.
  boost::asio::steady_timer room_;
};

}  // namespace tessavo::ios::webinspector
