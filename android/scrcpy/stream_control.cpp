#include "android/scrcpy/stream_control.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

namespace tessavo::android::scrcpy {

namespace asio = boost::asio;

Result<std::string> start_stream(std::shared_ptr<ScrcpyState> state, asio::any_io_executor executor,
                                 std::uint16_t port, std::shared_ptr<EventSink> events, StreamLog log) {
  if (!state->try_begin()) return make_error("Stream already running");
  // The task runs on a strand of its own, where its stop delivers the cancellation.
  auto stop = std::make_shared<StreamStop>(asio::make_strand(executor));
  // In the slot before the task runs: a task that ends at once must find itself there to clear the
  // flag.
  state->hold(stop);
  StreamTask task{state, stop, std::move(events), std::move(log)};
  asio::co_spawn(stop->strand(), run_scrcpy_stream(std::move(task), port), asio::detached);
  return std::string("Stream started");
}

std::string stop_stream(ScrcpyState& state) {
  state.stop();
  return "Stream stopped";
}

}  // namespace tessavo::android::scrcpy
