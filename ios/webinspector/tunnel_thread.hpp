#pragma once
// Device work that keeps deep asynchronous state (the tunnel, its TCP/IP stack, the Web Inspector
// connection) runs on a thread of its own with a large stack and a single-threaded runtime of its
// own, so that the shared runtime's workers are never blocked and never share that state. The
// caller (a blocking-pool task) waits for the thread and gets only the result back.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.hpp"
#include "common/stack_thread.hpp"

namespace tessavo::ios::webinspector {

inline constexpr std::size_t kTunnelThreadStack = 32u << 20;
inline constexpr const char* kTunnelThreadPanicked = "the device tunnel thread panicked";

// Stops the program: without its thread or runtime the device work cannot go on at all.
[[noreturn]] void tunnel_fatal(std::string_view what, std::string_view cause);

namespace detail {
template <typename T>
struct AwaitableValue;
template <typename T>
struct AwaitableValue<boost::asio::awaitable<T>> {
  using type = T;
};
// A work answering Result<U> gives Result<U>; any other T gives Result<T>.
template <typename T>
struct TunnelOutcome {
  using type = Result<T>;
  static type from(T&& value) { return type(std::move(value)); }
};
template <typename U>
struct TunnelOutcome<Result<U>> {
  using type = Result<U>;
  static type from(Result<U>&& value) { return std::move(value); }
};
// Asio hands a default-constructed value to the completion of a failed task; results need not
// have one, so the value travels in an optional.
template <typename T>
boost::asio::awaitable<std::optional<T>> into_optional(boost::asio::awaitable<T> work) {
  co_return std::optional<T>(co_await std::move(work));
}
}  // namespace detail

template <typename Work>
using TunnelWorkValue = typename detail::AwaitableValue<std::invoke_result_t<Work&>>::type;

// The body of the tunnel thread: builds the runtime, runs the work's computation on it to the end,
// then shuts the runtime down (whatever the work left on it is dropped). An exception of the work
// leaves this function. `work` is called here, on this thread; it should call a named coroutine
// function (a capturing lambda that is itself a coroutine does not outlive its first suspension).
template <typename Work>
TunnelWorkValue<Work> tunnel_thread_main(Work work) {
  using T = TunnelWorkValue<Work>;
  std::optional<boost::asio::io_context> runtime;
  try {
    runtime.emplace(1);
  } catch (const std::exception& error) {
    tunnel_fatal("failed to build the tunnel runtime", error.what());
  }
  std::optional<T> result;
  std::exception_ptr failure;
  boost::asio::co_spawn(*runtime, detail::into_optional(work()),
                        [&](std::exception_ptr error, std::optional<T> value) {
                          failure = error;
                          result = std::move(value);
                          runtime->stop();
                        });
  std::exception_ptr escaped;
  try {
    runtime->run();
  } catch (...) {
    // A task the work left behind failed; the work's own outcome is then unknown.
    escaped = std::current_exception();
  }
  runtime.reset();
  if (escaped) std::rethrow_exception(escaped);
  if (failure) std::rethrow_exception(failure);
  if (!result) throw std::logic_error("the tunnel work ended without a result");
  return std::move(*result);
}

// Runs the work on a new 32 MiB-stack thread and waits for it. The work's result comes back
// unchanged; a work that ends the thread with an exception gives "the device tunnel thread panicked".
template <typename Work>
typename detail::TunnelOutcome<TunnelWorkValue<Work>>::type run_on_tunnel_thread(Work work) {
  using T = TunnelWorkValue<Work>;
  std::optional<T> result;
  Status started = run_on_thread_with_stack("", kTunnelThreadStack, [&result, &work] {
    try {
      result.emplace(tunnel_thread_main(std::move(work)));
    } catch (...) {
      result.reset();
    }
  });
  if (!started.ok()) tunnel_fatal("failed to spawn the tunnel thread", started.error());
  if (!result) return make_error(kTunnelThreadPanicked);
  return detail::TunnelOutcome<T>::from(std::move(*result));
}

}  // namespace tessavo::ios::webinspector
