#pragma once
// How libraries tell the application that something happened. The shell delivers events to the
// front end's windows; tests and the standalone proxy driver record or print them.
#include <string_view>

#include "src/libs/common/json.hpp"

namespace tessavo {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Called from any thread; implementations must be thread-safe and must not block for long.
  virtual void emit(std::string_view event, const Json& payload) = 0;
};

// Drops every event: for callers that have nobody to tell.
class NullEventSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {}
};

}  // namespace tessavo
