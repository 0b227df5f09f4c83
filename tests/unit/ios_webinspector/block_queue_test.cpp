// The bridge's queue between two tasks: what a sender may queue before it waits, by count and by
// bytes, with nobody receiving; what a receive lets through; and a waiting sender cancelled.
#include "ios/webinspector/block_queue.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tessavo::ios::webinspector {
namespace {

namespace asio = boost::asio;

struct SenderLog {
  std::size_t sent = 0;
  std::optional<boost::system::error_code> ended_with;
};

asio::awaitable<void> send_all(BlockQueue* queue, std::vector<std::size_t> sizes, SenderLog* log) {
  for (std::size_t size : sizes) {
    if (auto error = co_await queue->send(std::string(size, 'x'))) {
      log->ended_with = error;
      co_return;
    }
    ++log->sent;
  }
  log->ended_with = boost::system::error_code();
}

asio::awaitable<void> receive_one(BlockQueue* queue, std::string* block) {
  auto [error, received] = co_await queue->receive();
  if (!error) *block = std::move(received);
}

TEST(BlockQueue, SendersWaitAtTheCountOrTheBytesAndAReceiveLetsTheNextThrough) {
  struct Case {
    const char* name;
    std::size_t max_blocks;
    std::size_t max_bytes;
    std::vector<std::size_t> sizes;
    std::size_t sent_before_waiting;
    std::size_t queued;  // the block that waits for a place included
    std::size_t sent_after_one_receive;
  };
  const Case cases[] = {
      {"bytes: a fourth block of 30 would pass 100", 256, 100, {30, 30, 30, 30, 30}, 3, 90, 4},
      {"bytes: a block that fills the budget exactly goes in", 256, 100, {60, 40, 1}, 2, 100, 3},
      {"a block over the budget passes alone", 256, 100, {150, 1}, 1, 150, 2},
      {"a block over the budget waits for an empty queue", 256, 100, {10, 150, 1}, 1, 10, 2},
      {"count: the third block waits for a place, its bytes already counted", 2, 1000, {1, 1, 1, 1}, 2, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io(1);
    BlockQueue queue(io.get_executor(), c.max_blocks, c.max_bytes);
    SenderLog log;
    asio::co_spawn(io, send_all(&queue, c.sizes, &log), [](std::exception_ptr) {});
    io.poll();
    EXPECT_EQ(log.sent, c.sent_before_waiting);
    EXPECT_FALSE(log.ended_with) << "the sender should be waiting";
    EXPECT_EQ(queue.queued_bytes(), c.queued);
    EXPECT_EQ(queue.peak_bytes(), c.queued);

    std::string first;
    asio::co_spawn(io, receive_one(&queue, &first), [](std::exception_ptr) {});
    io.poll();
    EXPECT_EQ(first.size(), c.sizes[0]);
    EXPECT_EQ(log.sent, c.sent_after_one_receive);
    io.stop();
  }
}

TEST(BlockQueue, AWaitingSenderCancelledEndsWithoutQueueingItsBlock) {
  asio::io_context io(1);
  std::atomic<std::size_t> peak_watch{0};
  BlockQueue queue(io.get_executor(), 256, 100, &peak_watch);
  SenderLog log;
  asio::cancellation_signal stop;
  asio::co_spawn(io, send_all(&queue, {80, 80}, &log),
                 asio::bind_cancellation_slot(stop.slot(), [](std::exception_ptr) {}));
  io.poll();
  ASSERT_EQ(log.sent, 1u);
  stop.emit(asio::cancellation_type::terminal);
  io.poll();
  ASSERT_TRUE(log.ended_with);
  EXPECT_EQ(*log.ended_with, asio::error::operation_aborted);
  EXPECT_EQ(queue.queued_bytes(), 80u);
  EXPECT_EQ(peak_watch.load(), 80u);
}

}  // namespace
}  // namespace tessavo::ios::webinspector
