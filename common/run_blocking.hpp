#pragma once
// Runs a blocking call (a child process, a thread join, a file read) on the blocking pool and awaits
// it there, so that the runtime's task threads stay free meanwhile; the awaiting coroutine goes on
// on its own executor afterwards. `co_await asio::post(pool, use_awaitable)` would not do this: its
// completion, and so everything after it, runs on the coroutine's own executor.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <optional>
#include <type_traits>
#include <utility>

namespace tessavo {

namespace run_blocking_detail {

// A coroutine rather than a lambda: g++ 12 mishandles capturing lambdas as coroutines. The result is
// wrapped because co_spawn needs a default-constructible one.
template <typename Work>
boost::asio::awaitable<std::optional<std::invoke_result_t<Work&>>> call(Work work) {
  co_return std::optional<std::invoke_result_t<Work&>>(work());
}

}  // namespace run_blocking_detail

// `work()` on `pool` (a null executor: the caller's own); its exception, if any, is rethrown here.
// Hand the work over as a named object moved in: g++ 12 destroyed a lambda written inside the
// co_await expression twice.
template <typename Work>
boost::asio::awaitable<std::invoke_result_t<Work&>> run_blocking(boost::asio::any_io_executor pool,
                                                                 Work work) {
  static_assert(!std::is_void_v<std::invoke_result_t<Work&>>, "the work answers with a value");
  if (!pool) pool = co_await boost::asio::this_coro::executor;
  auto done = co_await boost::asio::co_spawn(pool, run_blocking_detail::call(std::move(work)),
                                             boost::asio::use_awaitable);
  co_return std::move(*done);
}

}  // namespace tessavo
