// A blocking call awaited from a coroutine runs on the blocking pool, and the coroutine goes on
// where it ran before: on one of the runtime's task threads, not on the pool's.
#include "common/run_blocking.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/runtime.hpp"

namespace tessavo {
namespace {

namespace asio = boost::asio;

// Which threads ran what.
struct Trace {
  std::thread::id before;
  std::thread::id work;
  std::thread::id after;
  std::string result;
};

// Task threads are told apart from pool threads by running a probe on each executor.
bool runs_on(const asio::any_io_executor& executor, std::thread::id thread) {
  std::promise<bool> same;
  auto future = same.get_future();
  asio::post(executor, [&same, thread] { same.set_value(std::this_thread::get_id() == thread); });
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready && future.get();
}

asio::awaitable<Trace> traced(asio::any_io_executor pool) {
  Trace trace;
  trace.before = std::this_thread::get_id();
  std::thread::id* work = &trace.work;
  trace.result = co_await run_blocking(pool, [work] {
    *work = std::this_thread::get_id();
    return std::string("done");
  });
  trace.after = std::this_thread::get_id();
  co_return trace;
}

asio::awaitable<int> throwing(asio::any_io_executor pool) {
  co_return co_await run_blocking(pool, []() -> int { throw std::runtime_error("adb went away"); });
}

TEST(RunBlocking, TheWorkRunsOnThePoolAndTheCallerResumesOnItsOwnExecutor) {
  Runtime runtime(1);  // one task thread: "before" and "after" must be that thread
  auto future = asio::co_spawn(runtime.executor(), traced(runtime.blocking_executor()), asio::use_future);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const Trace trace = future.get();
  EXPECT_EQ(trace.result, "done");
  EXPECT_NE(trace.work, trace.before);
  EXPECT_TRUE(runs_on(runtime.executor(), trace.before));
  EXPECT_EQ(trace.after, trace.before);
}

TEST(RunBlocking, AThrowingWorkThrowsInTheCaller) {
  Runtime runtime(1);
  auto future = asio::co_spawn(runtime.executor(), throwing(runtime.blocking_executor()), asio::use_future);
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  try {
    future.get();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "adb went away");
  }
}

}  // namespace
}  // namespace tessavo
