#pragma once
// Reads and writes on any Asio stream that end at a deadline. A read that completes in the same
// moment as its deadline still hands over its bytes: losing them would put the stream out of step.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace tessavo::ios::rsd {

struct TimedTransfer {
  std::size_t bytes = 0;
  bool timed_out = false;
  boost::system::error_code error;
  bool ok() const { return !timed_out && !error; }
};

template <typename Stream>
boost::asio::awaitable<TimedTransfer> read_some_until(Stream& stream, boost::asio::mutable_buffer buffer,
                                                      std::chrono::steady_clock::time_point deadline) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto [order, read_error, bytes, timer_error] =
      co_await asio::experimental::make_parallel_group(stream.async_read_some(buffer, asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  TimedTransfer out;
  out.bytes = bytes;
  if (bytes > 0) co_return out;
  if (order[0] == 1) {
    out.timed_out = true;
  } else {
    out.error = read_error;
  }
  co_return out;
}

// Writes all of `bytes`. After a timeout part of them may have gone out, so the stream is no longer
// usable for framed messages.
template <typename Stream>
boost::asio::awaitable<TimedTransfer> write_all_until(Stream& stream, std::string_view bytes,
                                                      std::chrono::steady_clock::time_point deadline) {
  namespace asio = boost::asio;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto [order, write_error, written, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), asio::deferred),
          timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  TimedTransfer out;
  out.bytes = written;
  if (written == bytes.size() && !write_error) co_return out;
  if (order[0] == 1) {
    out.timed_out = true;
  } else {
    out.error = write_error;
  }
  co_return out;
}

}  // namespace tessavo::ios::rsd
