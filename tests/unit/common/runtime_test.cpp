// The runtime's event loops (one per I/O thread, each run by a single thread of its own) and its
// blocking pool, which is never short of a thread.
#include "common/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <set>
#include <thread>

namespace tessavo {
namespace {

std::thread::id thread_of(const boost::asio::any_io_executor& executor) {
  std::promise<std::thread::id> ran;
  auto future = ran.get_future();
  boost::asio::post(executor, [&ran] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  return future.get();
}

TEST(RuntimeLoops, EachLoopStaysOnOneThreadOfItsOwn) {
  Runtime runtime(3);
  auto loops = runtime.loop_executors();
  ASSERT_EQ(loops.size(), 3u);
  EXPECT_EQ(runtime.loop_executors(), loops);  // made once
  std::set<std::thread::id> threads;
  for (const auto& loop : loops) {
    auto first = thread_of(loop);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(thread_of(loop), first);
    threads.insert(first);
  }
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(RuntimeLoops, ShutdownJoinsTheLoopsAndMakesNoNewOnes) {
  Runtime runtime(2);
  auto loops = runtime.loop_executors();
  ASSERT_EQ(loops.size(), 2u);
  runtime.shutdown();
  Runtime stopped_before_use(2);
  stopped_before_use.shutdown();
  EXPECT_TRUE(stopped_before_use.loop_executors().empty());
}

// Blocking calls that wait for a silent device hold their threads for seconds: more of them than a
// small fixed pool has threads must not keep the next blocking call waiting.
TEST(RuntimeBlockingPool, HeldTasksNeverHoldUpTheNextOne) {
  Runtime runtime(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  constexpr int kHeld = 9;
  for (int i = 0; i < kHeld; ++i) {
    boost::asio::post(runtime.blocking_executor(), [&started, released] {
      ++started;
      released.wait_for(std::chrono::seconds(30));
    });
  }
  std::promise<void> ran;
  auto next = ran.get_future();
  boost::asio::post(runtime.blocking_executor(), [&ran] { ran.set_value(); });
  EXPECT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  for (int attempt = 0; attempt < 250 && started.load() < kHeld; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(started.load(), kHeld);
  release.set_value();
}

}  // namespace
}  // namespace tessavo
