#pragma once
// One front-end call of an application command, as the shell hands it to the dispatcher.
#include <atomic>
#include <memory>
#include <string>
#include <variant>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "src/app/managed_state.hpp"

namespace tessavo::app {

// Answers the page's pending call, at most once: later answers are dropped.
class ReplyChannel {
 public:
  virtual ~ReplyChannel() = default;
  void resolve(const Json& value) { answer(true, value); }
  void reject(const Json& value) { answer(false, value); }
  bool answered() const { return answered_.load(); }

 protected:
  virtual void send(bool ok, const Json& value) = 0;

 private:
  void answer(bool ok, const Json& value) {
    if (!answered_.exchange(true)) send(ok, value);
  }
  std::atomic<bool> answered_{false};
};

// The arguments: one JSON object keyed by argument name, or a raw byte payload.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<Json, RawBytes>;

// What the shell supplies besides the arguments.
struct CallContext {
  std::string window_label;              // the calling window
  std::shared_ptr<StateRegistry> state;  // managed state
  std::shared_ptr<EventSink> events;     // the application handle bodies emit through
  // The same application's events to listen to; defaulted so that callers that only emit can leave
  // it out.
  std::shared_ptr<EventSource> event_source = nullptr;
};

struct Invocation {
  std::string command;
  Payload args = Json::object();
  CallContext context;
  std::shared_ptr<ReplyChannel> reply;
};

}  // namespace tessavo::app
