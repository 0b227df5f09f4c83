#pragma once
// Starting and stopping the one scrcpy stream of a state.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "android/scrcpy/scrcpy_state.hpp"
#include "android/scrcpy/stream_reader.hpp"
#include "common/event_sink.hpp"
#include "common/result.hpp"

namespace tessavo::android::scrcpy {

// Spawns the stream task on `executor` and answers "Stream started" at once, or fails with
// "Stream already running" (the running stream is not touched).
Result<std::string> start_stream(std::shared_ptr<ScrcpyState> state, boost::asio::any_io_executor executor,
                                 std::uint16_t port, std::shared_ptr<EventSink> events, StreamLog log);

// "Stream stopped", whether or not a stream ran.
std::string stop_stream(ScrcpyState& state);

}  // namespace tessavo::android::scrcpy
