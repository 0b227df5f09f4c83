#include "src/shell/events/event_hub.hpp"

namespace tessavo::shell {

EventHub::EventHub(Schedule schedule, Deliver deliver, Labels labels)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)), labels_(std::move(labels)) {}

void EventHub::emit(std::string_view event, const Json& payload) {
  enqueue({std::string(event), payload, std::nullopt, {}});
}

void EventHub::emit_json_text(std::string_view event, std::string json_text) {
  enqueue({std::string(event), Json(), std::nullopt, std::move(json_text)});
}

void EventHub::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  enqueue({std::string(event), payload, std::string(target), {}});
}

void EventHub::enqueue(QueuedEvent event) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
    schedule = !flush_pending_;
    flush_pending_ = true;
  }
  if (schedule) schedule_([this] { flush(); });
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
  std::vector<QueuedEvent> events;
  std::map<std::string, std::multiset<std::string>> listeners;
  std::vector<std::pair<std::string, BackendListener>> backend;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    flush_pending_ = false;
    listeners = page_listeners_;
    for (const auto& [id, entry] : backend_) backend.push_back(entry);
  }
  if (events.empty()) return;

  // Each event as the batch element [name, payload, target], written once whatever the windows.
  std::vector<std::string> elements(events.size());
  auto element = [&](std::size_t i) -> const std::string& {
    std::string& text = elements[i];
    if (!text.empty()) return text;
    const QueuedEvent& event = events[i];
    text = "[" + dump_json(Json(event.name)) + ",";
    text += event.payload_text.empty() ? dump_json(event.payload) : event.payload_text;
    text += ",";
    text += event.target ? dump_json(Json(*event.target)) : "null";
    text += "]";
    return text;
  };
  for (const std::string& label : labels_()) {
    std::string batch;
    const auto& listening = listeners[label];
    for (std::size_t i = 0; i < events.size(); ++i) {
      const QueuedEvent& event = events[i];
      bool addressed = event.target ? *event.target == label : listening.count(event.name) > 0;
      if (!addressed) continue;
      batch += batch.empty() ? "[" : ",";
      batch += element(i);
    }
    if (!batch.empty()) deliver_(label, delivery_script(batch + "]"));
  }
  for (QueuedEvent& event : events) {
    if (event.target) continue;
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
}

}  // namespace tessavo::shell
