#include "src/shell/events/window_outbox.hpp"

namespace tessavo::shell {

WindowOutbox::Added WindowOutbox::add(std::shared_ptr<const OutgoingEvent> event, bool newest_only,
                                      std::size_t max_bytes) {
  const std::size_t added = cost(*event);
  auto waiting = newest_only ? newest_.find(event->name) : newest_.end();
  std::size_t freed = 0;
  bool last = false;
  if (waiting != newest_.end()) {
    last = waiting->second - front_ == slots_.size() - 1;
    // A replaced event in the middle leaves its slot, and the slot's overhead, behind.
    freed = last ? cost(*slots_.back()) : slots_[waiting->second - front_]->element.size();
  }
  if (bytes_ - freed + added > max_bytes) {
    ++dropped_;
    dropped_bytes_ += event->element.size();
    return Added::Dropped;
  }
  bytes_ = bytes_ - freed + added;
  if (waiting != newest_.end() && last) {
    slots_.back() = std::move(event);
    return Added::Replaced;
  }
  if (waiting != newest_.end()) {
    slots_[waiting->second - front_].reset();
    --waiting_;
  }
  if (newest_only) newest_.insert_or_assign(event->name, front_ + slots_.size());
  slots_.push_back(std::move(event));
  ++waiting_;
  return waiting != newest_.end() ? Added::Replaced : Added::Queued;
}

std::string WindowOutbox::take_batch(std::size_t max_batch_bytes) {
  std::string batch;
  auto pop = [this] {
    slots_.pop_front();
    ++front_;
  };
  while (!slots_.empty()) {
    const std::shared_ptr<const OutgoingEvent>& slot = slots_.front();
    if (!slot) {
      bytes_ -= kEventOverhead;
      pop();
      continue;
    }
    if (!batch.empty() && batch.size() + slot->element.size() + 2 > max_batch_bytes) break;
    batch += batch.empty() ? "[" : ",";
    batch += slot->element;
    if (auto newest = newest_.find(slot->name); newest != newest_.end() && newest->second == front_)
      newest_.erase(newest);
    bytes_ -= cost(*slot);
    --waiting_;
    pop();
  }
  if (!batch.empty()) batch += "]";
  return batch;
}

std::pair<std::uint64_t, std::uint64_t> WindowOutbox::take_dropped() {
  std::pair<std::uint64_t, std::uint64_t> out{dropped_, dropped_bytes_};
  dropped_ = 0;
  dropped_bytes_ = 0;
  return out;
}

}  // namespace tessavo::shell
