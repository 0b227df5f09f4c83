#include "src/shell/events/event_hub.hpp"

#include <algorithm>
#include <cstdio>

namespace tessavo::shell {

namespace {

void print_to_standard_error(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
}

std::string amount(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1 << 20;
  return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB"
                                        : std::to_string(bytes) + " bytes";
}

}  // namespace

EventHub::EventHub(Schedule schedule, Deliver deliver, Labels labels, EventHubLimits limits, Report report)
    : schedule_(std::move(schedule)),
      deliver_(std::move(deliver)),
      labels_(std::move(labels)),
      limits_(std::move(limits)),
      report_(report ? std::move(report) : Report(print_to_standard_error)) {}

void EventHub::emit(std::string_view event, const Json& payload) {
  enqueue(event, std::nullopt, &payload, {});
}

void EventHub::emit_json_text(std::string_view event, std::string json_text) {
  enqueue(event, std::nullopt, nullptr, std::move(json_text));
}

void EventHub::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  enqueue(event, std::string(target), &payload, {});
}

EventHub::Recipients EventHub::recipients_locked(std::string_view event,
                                                 const std::optional<std::string>& target) const {
  Recipients out;
  if (target) {
    out.windows.push_back(*target);
    return out;
  }
  for (const auto& [label, events] : page_listeners_) {
    if (events.find(event) != events.end()) out.windows.push_back(label);
  }
  out.backend = std::any_of(backend_.begin(), backend_.end(),
                            [&](const auto& entry) { return entry.second.first == event; });
  return out;
}

void EventHub::enqueue(std::string_view event, const std::optional<std::string>& target, const Json* payload,
                       std::string payload_text) {
  {
    std::lock_guard lock(mutex_);
    Recipients recipients = recipients_locked(event, target);
    if (recipients.windows.empty() && !recipients.backend) return;  // nobody would see it
  }
  // The element is written once for every window, outside the lock: it is the costly part.
  auto outgoing = std::make_shared<OutgoingEvent>();
  outgoing->name = std::string(event);
  outgoing->element = "[" + dump_json(Json(outgoing->name)) + ",";
  outgoing->element += payload ? dump_json(*payload) : payload_text;
  outgoing->element += ",";
  outgoing->element += target ? dump_json(Json(*target)) : "null";
  outgoing->element += "]";
  const bool newest_only = limits_.newest_only.contains(event);

  std::vector<std::string> lines;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    // Listeners may have changed meanwhile: this is the moment the event counts as emitted.
    Recipients recipients = recipients_locked(event, target);
    for (const std::string& label : recipients.windows) {
      auto [box, added] = outboxes_.try_emplace(label);
      if (added) box->second.page = next_page_++;
      const bool was_dropping = box->second.dropping();
      if (box->second.add(outgoing, newest_only, limits_.max_window_bytes) != WindowOutbox::Added::Dropped) {
        schedule = true;
      } else if (!was_dropping) {
        lines.push_back("[events] window \"" + label + "\" is behind: " + amount(limits_.max_window_bytes) +
                        " of events wait for it, and further events are dropped until it catches up");
      }
    }
    if (recipients.backend) {
      const std::size_t cost = outgoing->element.size() + WindowOutbox::kEventOverhead;
      if (backend_bytes_ + cost > limits_.max_window_bytes) {
        ++backend_dropped_;
      } else {
        backend_bytes_ += cost;
        backend_queue_.push_back(
            BackendEvent{outgoing->name, payload ? *payload : Json(), std::move(payload_text), cost});
        schedule = true;
      }
    }
    schedule = schedule && !flush_pending_;
    flush_pending_ = flush_pending_ || schedule;
  }
  if (schedule) schedule_([this] { flush(); });
  for (const std::string& line : lines) report_(line);
}

std::uint64_t EventHub::listen(std::string event, BackendListener listener) {
  std::lock_guard lock(mutex_);
  std::uint64_t id = next_id_++;
  backend_.emplace(id, std::make_pair(std::move(event), std::move(listener)));
  return id;
}

void EventHub::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  backend_.erase(id);
}

void EventHub::page_listen(const std::string& label, const std::string& event) {
  std::lock_guard lock(mutex_);
  page_listeners_[label].insert(event);
}

void EventHub::page_unlisten(const std::string& label, const std::string& event) {
  std::lock_guard lock(mutex_);
  auto it = page_listeners_.find(label);
  if (it == page_listeners_.end()) return;
  auto one = it->second.find(event);
  if (one != it->second.end()) it->second.erase(one);
}

void EventHub::page_reset(const std::string& label) {
  std::lock_guard lock(mutex_);
  page_listeners_.erase(label);
  // What waited was for the page that went; a batch it was running will never be answered for.
  outboxes_.erase(label);
}

void EventHub::page_done(const std::string& label, std::uint64_t page) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    auto box = outboxes_.find(label);
    if (box == outboxes_.end() || box->second.page != page) return;  // a page that went
    box->second.in_flight = false;
    schedule = !box->second.empty() && !flush_pending_;
    flush_pending_ = flush_pending_ || schedule;
  }
  if (schedule) schedule_([this] { flush(); });
}

bool EventHub::page_listens(const std::string& label, const std::string& event) {
  std::lock_guard lock(mutex_);
  auto it = page_listeners_.find(label);
  return it != page_listeners_.end() && it->second.count(event) > 0;
}

std::string EventHub::delivery_script(const std::string& batch) {
  return "(function(b){var i=window.__TESSAVO_IPC__;if(i&&typeof i.deliver==='function')i.deliver(b);})(" +
         batch + ");";
}

void EventHub::flush() {
  struct Batch {
    std::string label;
    std::string script;
    std::uint64_t page;
  };
  const std::vector<std::string> open = labels_();
  std::vector<Batch> batches;
  std::vector<BackendEvent> events;
  std::vector<std::pair<std::string, BackendListener>> backend;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    flush_pending_ = false;
    for (auto box = outboxes_.begin(); box != outboxes_.end();) {
      const std::string& label = box->first;
      WindowOutbox& waiting = box->second;
      if (std::find(open.begin(), open.end(), label) == open.end()) {
        box = outboxes_.erase(box);  // the window is gone, and what waited for it
        continue;
      }
      if (!waiting.in_flight && !waiting.empty()) {
        batches.push_back(
            Batch{label, delivery_script(waiting.take_batch(limits_.max_batch_bytes)), waiting.page});
        waiting.in_flight = true;
        if (waiting.empty() && waiting.dropping()) {
          auto [count, bytes] = waiting.take_dropped();
          lines.push_back("[events] window \"" + label + "\" caught up; " + std::to_string(count) +
                          " events (" + std::to_string(bytes) + " bytes) were dropped while it was behind");
        }
      }
      ++box;
    }
    events.swap(backend_queue_);
    backend_bytes_ = 0;
    if (backend_dropped_ > 0) {
      lines.push_back("[events] " + std::to_string(backend_dropped_) +
                      " events for back-end listeners were dropped: the GUI thread fell behind");
      backend_dropped_ = 0;
    }
    for (const auto& [id, entry] : backend_) backend.push_back(entry);
  }

  std::weak_ptr<EventHub*> self = self_;
  for (Batch& batch : batches) {
    deliver_(batch.label, batch.script, [self, label = batch.label, page = batch.page] {
      if (auto hub = self.lock()) (*hub)->page_done(label, page);
    });
  }
  for (BackendEvent& event : events) {
    bool parsed = event.payload_text.empty();
    for (const auto& [name, listener] : backend) {
      if (name != event.name) continue;
      if (!parsed) {
        auto payload = parse_json(event.payload_text, kPassedOnJsonDepth);
        if (!payload.ok()) break;
        event.payload = std::move(payload).value();
        parsed = true;
      }
      try {
        listener(event.name, event.payload);
      } catch (...) {
        // A failing listener must not stop the others or reach the GUI loop.
      }
    }
  }
  for (const std::string& line : lines) report_(line);
}

}  // namespace tessavo::shell
