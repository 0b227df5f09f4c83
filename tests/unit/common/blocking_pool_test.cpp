// The blocking pool: a thread is added only when a task finds none idle, never past the ceiling, and
// an idle thread ends after the keep-alive.
#include "common/blocking_pool.hpp"

#include <gtest/gtest.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace tessavo {
namespace {

using namespace std::chrono_literals;

// Tasks that stay on their threads until released; released at the latest when the object goes.
class HeldTasks {
 public:
  explicit HeldTasks(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}
  ~HeldTasks() { release(); }

  // Starts one and waits (bounded) until it runs.
  bool hold() {
    auto started = std::make_shared<std::promise<void>>();
    auto running = started->get_future();
    boost::asio::post(executor_, [started, released = released_] {
      started->set_value();
      released.wait_for(30s);
    });
    return running.wait_for(5s) == std::future_status::ready;
  }

  void release() {
    if (!released_set_) release_.set_value();
    released_set_ = true;
  }

 private:
  boost::asio::any_io_executor executor_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  bool released_set_ = false;
};

std::future<void> post_marker(const boost::asio::any_io_executor& executor) {
  auto ran = std::make_shared<std::promise<void>>();
  auto future = ran->get_future();
  boost::asio::post(executor, [ran] { ran->set_value(); });
  return future;
}

// Waits (bounded) until the pool has `threads` threads, `idle` of them waiting for a task.
bool pool_becomes(const BlockingPool& pool, std::size_t threads, std::size_t idle) {
  for (int attempt = 0; attempt < 250; ++attempt) {
    if (pool.thread_count() == threads && pool.idle_thread_count() == idle) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(BlockingPool, AThreadIsAddedOnlyWhenNoneIsIdle) {
  BlockingPool pool;
  boost::asio::any_io_executor executor = pool.get_executor();
  EXPECT_EQ(pool.thread_count(), 0u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(post_marker(executor).wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(pool_becomes(pool, 1, 1)) << "the idle thread was not reused: " << pool.thread_count();
  }
  HeldTasks held(executor);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(held.hold()) << "held task " << i << " never started";
  EXPECT_EQ(pool.thread_count(), 6u);
  EXPECT_EQ(pool.idle_thread_count(), 0u);
  ASSERT_EQ(post_marker(executor).wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(pool_becomes(pool, 7, 1)) << pool.thread_count();
}

TEST(BlockingPool, AtTheCeilingATaskWaitsForAThreadToComeFree) {
  BlockingPool pool({.max_threads = 2, .keep_alive = 10s});
  HeldTasks first(pool.get_executor());
  HeldTasks second(pool.get_executor());
  ASSERT_TRUE(first.hold());
  ASSERT_TRUE(second.hold());
  auto third = post_marker(pool.get_executor());
  EXPECT_EQ(third.wait_for(300ms), std::future_status::timeout);
  EXPECT_EQ(pool.thread_count(), 2u);
  first.release();
  EXPECT_EQ(third.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(pool_becomes(pool, 2, 1));
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAliveAndNewOnesCome) {
  BlockingPool pool({.max_threads = 512, .keep_alive = 200ms});
  {
    HeldTasks held(pool.get_executor());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(held.hold());
    EXPECT_EQ(pool.thread_count(), 3u);
  }
  EXPECT_TRUE(pool_becomes(pool, 0, 0)) << pool.thread_count() << " threads still alive";
  EXPECT_EQ(post_marker(pool.get_executor()).wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(pool_becomes(pool, 1, 1));
}

boost::asio::awaitable<int> answer() {
  co_return 42;
}

TEST(BlockingPool, CoroutinesRunOnItAndStopDropsWhatIsLeft) {
  BlockingPool pool;
  boost::asio::any_io_executor executor = pool.get_executor();
  auto result = boost::asio::co_spawn(executor, answer(), boost::asio::use_future);
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);

  pool.stop();
  EXPECT_EQ(pool.thread_count(), 0u);
  auto after = post_marker(executor);
  EXPECT_EQ(after.wait_for(100ms), std::future_status::ready) << "a task after stop is not dropped";
  EXPECT_THROW(after.get(), std::future_error) << "a task after stop ran";
}

}  // namespace
}  // namespace tessavo
