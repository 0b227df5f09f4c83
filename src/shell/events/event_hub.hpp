#pragma once
// Events from the back end and from pages to the windows' pages and to back-end listeners.
// Emitting is thread-safe and cheap: events queue up and one flush on the GUI thread hands every
// window its batch, in emission order, with a single script evaluation.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.hpp"
#include "common/json.hpp"

namespace tessavo::shell {

struct QueuedEvent {
  std::string name;
  Json payload;
  std::optional<std::string> target;  // one window's label, or every window
  std::string payload_text;           // when emitted as text: the payload, and `payload` unused
};

class EventHub final : public EventSink, public EventSource {
 public:
  // `schedule` runs a function later on the GUI thread; `deliver` evaluates a script in the page
  // of one window; `labels` lists the open windows.
  using Schedule = std::function<void(std::function<void()>)>;
  using Deliver = std::function<void(const std::string& label, const std::string& script)>;
  using Labels = std::function<std::vector<std::string>()>;
  using BackendListener = EventSource::Listener;

  EventHub(Schedule schedule, Deliver deliver, Labels labels);

  // To every window that listens, and to the back-end listeners of the event.
  void emit(std::string_view event, const Json& payload) override;
  // Passed on to the pages as it is; parsed only for back-end listeners of the event.
  void emit_json_text(std::string_view event, std::string json_text) override;
  // To the window labelled `target` only.
  void emit_to(std::string_view target, std::string_view event, const Json& payload);

  std::uint64_t listen(std::string event, BackendListener listener) override;
  void unlisten(std::uint64_t id) override;

  // What pages told us through "plugin:event|listen" / "unlisten"; a new page starts empty.
  void page_listen(const std::string& label, const std::string& event);
  void page_unlisten(const std::string& label, const std::string& event);
  void page_reset(const std::string& label);
  // Whether the page of that window listens for the event.
  bool page_listens(const std::string& label, const std::string& event);

  // Runs on the GUI thread (through `schedule`); public for tests.
  void flush();

  // The script that hands one batch (a JSON array as text) to a page.
  static std::string delivery_script(const std::string& batch);

 private:
  void enqueue(QueuedEvent event);

  Schedule schedule_;
  Deliver deliver_;
  Labels labels_;

  std::mutex mutex_;
  std::vector<QueuedEvent> queue_;
  bool flush_pending_ = false;
  std::map<std::string, std::multiset<std::string>> page_listeners_;  // label -> events
  std::map<std::uint64_t, std::pair<std::string, BackendListener>> backend_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tessavo::shell
