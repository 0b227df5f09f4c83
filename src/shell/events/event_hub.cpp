#include "src/shell/events/event_hub.hpp"

namespace tessavo::shell {

EventHub::EventHub(Schedule schedule, Deliver deliver, Labels labels)
    : schedule_(std::move(schedule)), deliver_(std::move(deliver)), labels_(std::move(labels)) {}

void EventHub::emit(std::string_view event, const Json& payload) {
  enqueue({std::string(event), payload, std::nullopt});
}

void EventHub::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  enqueue({std::string(event), payload, std::string(target)});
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

std::string EventHub::delivery_script(const Json& batch) {
  return "(function(b){var i=window.__TESSAVO_IPC__;if(i&&typeof i.deliver==='function')i.deliver(b);})(" +
         dump_json(batch) + ");";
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

  for (const std::string& label : labels_()) {
    Json batch = Json::array();
    const auto& listening = listeners[label];
    for (const QueuedEvent& event : events) {
      bool addressed = event.target ? *event.target == label : listening.count(event.name) > 0;
      if (!addressed) continue;
      batch.push_back(
          Json::array({event.name, event.payload, event.target ? Json(*event.target) : Json(nullptr)}));
    }
    if (!batch.empty()) deliver_(label, delivery_script(batch));
  }
  for (const QueuedEvent& event : events) {
    if (event.target) continue;
    for (const auto& [name, listener] : backend) {
      if (name != event.name) continue;
      try {
        listener(event.name, event.payload);
      } catch (...) {
        // A failing listener must not stop the others or reach the GUI loop.
      }
    }
  }
}

}  // namespace tessavo::shell
