#pragma once
// The per-request output of a running server, taken off the event loops: the loops hand over request
// lines and finished entries, and a thread of the reporter's own writes the lines to standard error
// and passes each entry to the sink, then to the entry buffer. Everything leaves in the order it was
// handed over, so the entries of one connection stay in order; nothing is dropped (a loop waits
// only when the queue is full). The thread gathers what arrives within a short linger into one
// batch: one write for its lines, one sink flush, and few wake-ups however many loops hand over. The
// queue is bounded in items and in memory, so entries that a slow sink leaves waiting stay in bounds.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "proxy/capture_sink.hpp"
#include "proxy/entry.hpp"

namespace tessavo::proxy {

class CaptureReporter {
 public:
  // Writes whole lines, each ending in a newline.
  using LineWriter = std::function<void(std::string_view lines)>;
  struct Options {
    std::size_t max_queued = 65536;          // items waiting; a loop that finds the queue full waits for room
    std::chrono::microseconds linger{1000};  // after a batch, how long the next one may gather
    LineWriter write_lines;                  // empty: standard error
    // How long destruction waits for the queue to be delivered. A sink still blocked then is left
    // to finish on the reporter's thread, which keeps what it needs alive, rather than hold up the
    // thread that let go of the reporter (an event loop, often).
    std::chrono::milliseconds stop_limit{3000};
    // The memory of the items waiting (entry_memory_size, line lengths); past it a loop waits as for
    // a full queue. Twice the largest entry (4 MiB of text for each body).
    std::size_t max_queued_bytes = 16u << 20;
  };

  CaptureReporter(std::shared_ptr<CaptureSinkHolder> sink, std::shared_ptr<EntryBuffer> entries);
  CaptureReporter(std::shared_ptr<CaptureSinkHolder> sink, std::shared_ptr<EntryBuffer> entries,
                  Options options);
  // Delivers what is queued (waiting at most `stop_limit`), then ends the thread.
  ~CaptureReporter();
  CaptureReporter(const CaptureReporter&) = delete;
  CaptureReporter& operator=(const CaptureReporter&) = delete;

  // One line without its newline.
  void log(std::string line);
  void report(Entry entry);
  // Waits until everything handed over before the call has been delivered, at most `limit`; false
  // when the time ran out first.
  bool flush(std::chrono::milliseconds limit);

 private:
  struct Core;  // the queue and the delivery, shared with the thread
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace tessavo::proxy
