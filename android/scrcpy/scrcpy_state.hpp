#pragma once
// The streaming flag and the stream slot: at most one scrcpy stream runs at a time. The application
// uses the process-wide state; tests make their own.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <memory>
#include <mutex>
#include <string_view>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace tessavo::android::scrcpy {

// One stream's stop: the task's waits race against it, and once it is requested the task emits
// nothing more.
class StreamStop : public std::enable_shared_from_this<StreamStop> {
 public:
  // `strand` is the executor the task runs on; cancellation is delivered there.
  explicit StreamStop(boost::asio::any_io_executor strand) : strand_(std::move(strand)) {}

  // From any thread. When it returns, no event of the stream is being emitted or will be.
  void request();
  bool requested() const { return requested_.load(); }

  // Emits unless the stop was requested; a failing sink is ignored.
  void emit(EventSink& events, std::string_view event, const Json& payload);

  // For the task's waits only, on the strand: a request cancels the wait in progress. The task clears
  // it after each wait.
  boost::asio::cancellation_slot slot() { return signal_.slot(); }
  const boost::asio::any_io_executor& strand() const { return strand_; }

 private:
  boost::asio::any_io_executor strand_;
  std::atomic<bool> requested_{false};
  std::mutex emit_mutex_;
  boost::asio::cancellation_signal signal_;
};

// A stream in the slot keeps a strand of the executor it ran on: a state must not outlive that
// executor's context (the process-wide one is never destroyed).
class ScrcpyState {
 public:
  ScrcpyState() = default;
  ScrcpyState(const ScrcpyState&) = delete;
  ScrcpyState& operator=(const ScrcpyState&) = delete;

  static ScrcpyState& process_wide();

  bool streaming() const { return streaming_.load(); }
  // Sets the flag; false when it was set already (a stream runs).
  bool try_begin();
  // Puts a new stream in the slot. A stream still there ended by itself and is dropped unstopped.
  void hold(std::shared_ptr<StreamStop> stream);
  // Empties the slot, stops what it held (which then emits nothing more) and clears the flag.
  void stop();
  // At the end of a task that was not stopped: clears the flag only while the slot still holds that
  // task, so a task that outlived a stop and a new start leaves the new stream's flag alone.
  void finished(const StreamStop& stream);

 private:
  std::atomic<bool> streaming_{false};
  std::mutex slot_mutex_;
  std::shared_ptr<StreamStop> slot_;
};

}  // namespace tessavo::android::scrcpy
