// The runtime's event loops: one per I/O thread, each run by a single thread of its own.
#include "common/runtime.hpp"

#include <gtest/gtest.h>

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
  Runtime runtime(3, 1);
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
  Runtime runtime(2, 1);
  auto loops = runtime.loop_executors();
  ASSERT_EQ(loops.size(), 2u);
  runtime.shutdown();
  Runtime stopped_before_use(2, 1);
  stopped_before_use.shutdown();
  EXPECT_TRUE(stopped_before_use.loop_executors().empty());
}

}  // namespace
}  // namespace tessavo
