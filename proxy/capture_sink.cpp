#include "proxy/capture_sink.hpp"

#include <iostream>

#include "proxy/entry_size.hpp"

namespace tessavo::proxy {

std::string hit_line(const Entry& entry) {
  std::string vendor = "\u2014";  // em dash: no vendor known
  if (entry.detection && entry.detection->vendor) vendor = *entry.detection->vendor;
  return "[proxy:hit] " + entry.request.method + " " + entry.request.url + " (vendor: " + vendor + ")";
}

void emit_proxy_request(EventSink& events, const Entry& entry, std::ostream& out) {
  try {
    out << hit_line(entry) << '\n';
  } catch (...) {
    // Printing is best effort; the event still goes out.
  }
  try {
    events.emit_json_text(kProxyRequestEvent, entry_json_text(entry));
  } catch (...) {
    // A failing event delivery must not end the request that captured the entry.
  }
}

void emit_proxy_request(EventSink& events, const Entry& entry) {
  emit_proxy_request(events, entry, std::cout);
}

SinkCallback make_emit_proxy_request(std::shared_ptr<EventSink> events) {
  return [events = std::move(events)](const Entry& entry) {
    if (events) emit_proxy_request(*events, entry);
  };
}

void flush_standard_output() {
  try {
    std::cout.flush();
  } catch (...) {
    // Printing is best effort.
  }
}

void CaptureSinkHolder::install(SinkCallback callback, SinkFlush after_reports) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
  flush_ = std::move(after_reports);
}

bool CaptureSinkHolder::installed() const {
  std::lock_guard lock(mutex_);
  return callback_.has_value() && static_cast<bool>(*callback_);
}

void CaptureSinkHolder::report(const Entry& entry) {
  std::lock_guard lock(mutex_);
  if (!callback_ || !*callback_) return;
  try {
    (*callback_)(entry);
  } catch (...) {
    // The sink never fails towards the request road.
  }
}

void CaptureSinkHolder::flush() {
  std::lock_guard lock(mutex_);
  if (!flush_) return;
  try {
    flush_();
  } catch (...) {
    // As for reports.
  }
}

EntryBuffer::EntryBuffer(std::uint64_t max_entries, std::size_t max_bytes)
    : capacity_(max_entries == 0 ? 1 : max_entries), max_bytes_(max_bytes) {}

void EntryBuffer::add(Entry entry) {
  const std::size_t size = entry_memory_size(entry);
  std::lock_guard lock(mutex_);
  while (!queue_.empty() && (queue_.size() >= capacity_ || bytes_ + size > max_bytes_)) {
    bytes_ -= queue_.front().bytes;
    queue_.pop_front();
  }
  bytes_ += size;
  queue_.push_back(Kept{std::move(entry), size});
}

std::size_t EntryBuffer::size() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t EntryBuffer::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::vector<Entry> EntryBuffer::snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> entries;
  entries.reserve(queue_.size());
  for (const Kept& kept : queue_) entries.push_back(kept.entry);
  return entries;
}

}  // namespace tessavo::proxy
