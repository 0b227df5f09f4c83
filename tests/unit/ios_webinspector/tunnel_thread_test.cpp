#include "ios/webinspector/tunnel_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessavo::ios::webinspector {
namespace {

namespace asio = boost::asio;

struct ThreadFacts {
  std::thread::id id;
  std::size_t stack_bytes = 0;
  int tag = 0;
};

std::size_t current_stack_size() {
  pthread_attr_t attr;
  std::size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

// Both works wait until the other has started, so they are known to run at the same time.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0;
  bool met() {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return arrived >= 2; });
  }
};

asio::awaitable<Result<ThreadFacts>> report_thread(int tag, Rendezvous* rendezvous) {
  if (rendezvous != nullptr && !rendezvous->met()) co_return make_error("the other call never ran alongside");
  co_return ThreadFacts{std::this_thread::get_id(), current_stack_size(), tag};
}

TEST(TunnelThread, ConcurrentCallsRunOnTheirOwnLargeStackThreads) {
  Rendezvous rendezvous;
  std::optional<Result<ThreadFacts>> first;
  std::optional<Result<ThreadFacts>> second;
  std::thread a([&] { first.emplace(run_on_tunnel_thread([&] { return report_thread(1, &rendezvous); })); });
  std::thread b([&] { second.emplace(run_on_tunnel_thread([&] { return report_thread(2, &rendezvous); })); });
  a.join();
  b.join();
  ASSERT_TRUE(first && first->ok()) << (first ? first->error() : "no result");
  ASSERT_TRUE(second && second->ok()) << (second ? second->error() : "no result");
  EXPECT_EQ(first->value().tag, 1);
  EXPECT_EQ(second->value().tag, 2);
  EXPECT_NE(first->value().id, second->value().id);
  EXPECT_NE(first->value().id, std::this_thread::get_id());
  EXPECT_GE(first->value().stack_bytes, kTunnelThreadStack);
}

asio::awaitable<Result<int>> fail_with(std::string text) {
  co_return make_error(std::move(text));
}

asio::awaitable<int> throw_on_tunnel_thread() {
  throw std::runtime_error("boom");
  co_return 0;
}

TEST(TunnelThread, AFailingWorkKeepsItsTextAndAThrowingWorkPanics) {
  auto failed = run_on_tunnel_thread([] { return fail_with("could not open the device tunnel: x"); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "could not open the device tunnel: x");

  auto panicked = run_on_tunnel_thread([] { return throw_on_tunnel_thread(); });
  ASSERT_FALSE(panicked.ok());
  EXPECT_EQ(panicked.error(), "the device tunnel thread panicked");

  // The caller goes on and can use the tunnel thread again.
  auto after = run_on_tunnel_thread([] { return report_thread(3, nullptr); });
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_EQ(after.value().tag, 3);
}

asio::awaitable<void> linger() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::string> leave_a_task_behind() {
  asio::co_spawn(co_await asio::this_coro::executor, linger(), asio::detached);
  co_return std::string("done");
}

TEST(TunnelThread, TasksTheWorkLeavesBehindAreDroppedWhenItEnds) {
  auto result = run_on_tunnel_thread([] { return leave_a_task_behind(); });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), "done");
}

}  // namespace
}  // namespace tessavo::ios::webinspector
