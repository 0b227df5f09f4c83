#pragma once
// How libraries tell the application that something happened. The shell delivers events to the
// front end's windows; tests and the standalone proxy driver record or print them.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tessavo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; implementations must be thread-safe and must not block for long.
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // A payload that is already compact JSON text (as dump_json writes it), for events emitted often
  // enough that building a tree only to write it out again costs. Sinks that hand text on take it
  // as it is; others get it parsed back.
  virtual void emit_json_text(std::string_view event, std::string json_text) {
    auto parsed = parse_json(json_text, kPassedOnJsonDepth);
    if (parsed.ok()) emit(event, parsed.value());
  }

 protected:
  // Our own text: its nesting was already bounded where its parts were parsed.
  static constexpr int kPassedOnJsonDepth = 4096;
};

// Drops every event: for callers that have nobody to tell.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

// How libraries hear application-wide events (those emitted to every window and back-end listener).
class EventSource {
 public:
  using Listener = std::function<void(const std::string& event, const Json& payload)>;
  virtual ~EventSource() = default;
  // Calls `listener` for each application-wide emission of `event`, on a thread of the source's
  // choosing, until unlisten. A delivery already under way may still arrive after unlisten returns,
  // so a listener holds what it needs by value.
  virtual std::uint64_t listen(std::string event, Listener listener) = 0;
  virtual void unlisten(std::uint64_t id) = 0;
};

}  // namespace tessavo
