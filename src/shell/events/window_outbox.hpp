#pragma once
// The events waiting for one window's page, in emission order and bounded in bytes. An event of a
// kind where only the newest matters (a video frame) replaces the one of its kind still waiting;
// any other event past the bound is dropped and counted, so that a page that stopped taking its
// events costs a fixed amount of memory and the loss is known.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

namespace tessavo::shell {

// One emission as pages get it, shared by every window it goes to.
struct OutgoingEvent {
  std::string name;
  std::string element;  // the batch element [name, payload, target] as JSON text
};

class WindowOutbox {
 public:
  // What one waiting event costs besides its text (the queue's own bookkeeping).
  static constexpr std::size_t kEventOverhead = 64;

  enum class Added { Queued, Replaced, Dropped };

  // `newest_only`: the event replaces a waiting one of the same name, which is then never delivered.
  Added add(std::shared_ptr<const OutgoingEvent> event, bool newest_only, std::size_t max_bytes);

  // The oldest waiting events as the elements of a JSON array ("[a,b]"): as many as fit in
  // `max_batch_bytes`, at least one. Empty when nothing waits.
  std::string take_batch(std::size_t max_batch_bytes);

  bool empty() const { return waiting_ == 0; }
  std::size_t bytes() const { return bytes_; }

  // Events dropped since the last call, and their bytes.
  std::pair<std::uint64_t, std::uint64_t> take_dropped();
  bool dropping() const { return dropped_ > 0; }

  // Whether a batch is being evaluated by the page, and which page (a reload makes a new one).
  bool in_flight = false;
  std::uint64_t page = 0;

 private:
  static std::size_t cost(const OutgoingEvent& event) { return event.element.size() + kEventOverhead; }

  // Replaced events stay as empty slots until they reach the front, so replacing costs no search; a
  // slot is left only when something else came after the replaced event, so there are never more
  // empty slots than other events.
  std::deque<std::shared_ptr<const OutgoingEvent>> slots_;
  std::uint64_t front_ = 0;                                   // sequence number of slots_.front()
  std::map<std::string, std::uint64_t, std::less<>> newest_;  // a newest-only name's waiting slot
  std::size_t waiting_ = 0;
  std::size_t bytes_ = 0;  // texts of waiting events, and the overhead of every slot
  std::uint64_t dropped_ = 0;
  std::uint64_t dropped_bytes_ = 0;
};

}  // namespace tessavo::shell
