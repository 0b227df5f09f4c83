#pragma once
// Events from the back end and from pages to the windows' pages and to back-end listeners.
// Emitting is thread-safe and cheap: events queue up per window and one flush on the GUI thread
// hands every window its batch, in emission order, with a single script evaluation. A window gets
// its next batch only when its page has finished the one before, so a page that falls behind holds
// its events here, where they are bounded (see EventHubLimits), not in the web view.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "src/shell/events/window_outbox.hpp"

namespace tessavo::shell {

struct EventHubLimits {
  // What may wait for one window (event texts and their bookkeeping). Past it an event of a
  // newest-only kind is dropped in favour of the one waiting, others are dropped, counted and
  // reported: by then the page has stopped taking its events for many seconds, and the memory of
  // the process would otherwise grow without end.
  std::size_t max_window_bytes = 128ull << 20;
  // One script evaluation's batch, so that a page catching up gets its events in pieces it can take.
  std::size_t max_batch_bytes = 8ull << 20;
  // Events where only the newest matters (a stream of video frames): a newer one replaces the one
  // still waiting for a window.
  std::set<std::string, std::less<>> newest_only;
};

class EventHub final : public EventSink, public EventSource {
 public:
  // `schedule` runs a function later on the GUI thread; `deliver` evaluates a script in the page of
  // one window and calls `done` when the page has run it (or when it never will: no such window, the
  // page went); `labels` lists the open windows; `report` prints a line for the user (standard error
  // when not given).
  using Schedule = std::function<void(std::function<void()>)>;
  using Done = std::function<void()>;
  using Deliver = std::function<void(const std::string& label, const std::string& script, Done done)>;
  using Labels = std::function<std::vector<std::string>()>;
  using Report = std::function<void(const std::string& line)>;
  using BackendListener = EventSource::Listener;

  EventHub(Schedule schedule, Deliver deliver, Labels labels, EventHubLimits limits = {}, Report report = {});

  // To every window that listens, and to the back-end listeners of the event.
  void emit(std::string_view event, const Json& payload) override;
  // Passed on to the pages as it is; parsed only for back-end listeners of the event.
  void emit_json_text(std::string_view event, std::string json_text) override;
  // To the window labelled `target` only.
  void emit_to(std::string_view target, std::string_view event, const Json& payload);

  std::uint64_t listen(std::string event, BackendListener listener) override;
  void unlisten(std::uint64_t id) override;

  // What pages told us through "plugin:event|listen" / "unlisten"; a new page starts empty, with
  // nothing waiting for it.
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
  struct BackendEvent {
    std::string name;
    Json payload;
    std::string payload_text;  // when emitted as text: the payload, and `payload` unused
    std::size_t cost = 0;
  };

  // Who an event goes to, decided when it is emitted.
  struct Recipients {
    std::vector<std::string> windows;
    bool backend = false;
  };

  Recipients recipients_locked(std::string_view event, const std::optional<std::string>& target) const;
  // `payload_text` when given (emitted as text), else `payload`.
  void enqueue(std::string_view event, const std::optional<std::string>& target, const Json* payload,
               std::string payload_text);
  void schedule_flush_locked();
  void page_done(const std::string& label, std::uint64_t page);

  Schedule schedule_;
  Deliver deliver_;
  Labels labels_;
  EventHubLimits limits_;
  Report report_;
  // Lets a page's `done` come after the hub is gone (both happen on the GUI thread).
  std::shared_ptr<EventHub*> self_ = std::make_shared<EventHub*>(this);

  std::mutex mutex_;
  std::map<std::string, WindowOutbox, std::less<>> outboxes_;
  std::vector<BackendEvent> backend_queue_;
  std::size_t backend_bytes_ = 0;
  std::uint64_t backend_dropped_ = 0;
  bool flush_pending_ = false;
  std::uint64_t next_page_ = 1;
  std::map<std::string, std::multiset<std::string, std::less<>>> page_listeners_;  // label -> events
  std::map<std::uint64_t, std::pair<std::string, BackendListener>> backend_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tessavo::shell
