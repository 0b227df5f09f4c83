#pragma once
// The scrcpy stream task: connects to a port forwarded to the device's scrcpy server, cuts the raw
// H.264 stream into NAL units and emits each one as a `scrcpy-frame` event.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "android/scrcpy/frame_payload.hpp"
#include "android/scrcpy/scrcpy_state.hpp"
#include "android/scrcpy/stream_events.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace tessavo::android::scrcpy {

inline constexpr int kConnectAttempts = 5;
inline constexpr std::size_t kReadBufferSize = 64 * 1024;

// Where the task's progress lines go, one line per call without its line feed.
struct StreamLog {
  std::function<void(const std::string&)> out;
  std::function<void(const std::string&)> err;
};
// Standard output and standard error.
StreamLog console_log();

struct StreamTask {
  std::shared_ptr<ScrcpyState> state;
  std::shared_ptr<StreamStop> stop;  // the task must run on stop->strand()
  std::shared_ptr<EventSink> events;
  StreamLog log;
};

// Runs one stream from connection to end. A task whose stop was requested ends at the wait it is in
// and emits nothing more; any other end clears the streaming flag (while the task still owns it).
boost::asio::awaitable<void> run_scrcpy_stream(StreamTask task, std::uint16_t port);

// Emit one payload each, unless the stream was stopped; sinks copy what they keep.
void emit_scrcpy_frame(StreamStop& stop, EventSink& events, FramePayload& payload,
                       std::span<const std::uint8_t> unit, std::uint64_t timestamp);
void emit_scrcpy_error(StreamStop& stop, EventSink& events, const std::string& message);

}  // namespace tessavo::android::scrcpy
