#include "proxy/capture_reporter.hpp"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <variant>
#include <vector>

#include "proxy/entry_size.hpp"

namespace tessavo::proxy {

namespace {

void write_to_standard_error(std::string_view lines) {
  while (!lines.empty()) {
    ssize_t written = ::write(STDERR_FILENO, lines.data(), lines.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // best effort, as any log line
    lines.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

struct CaptureReporter::Core {
  using Item = std::variant<std::string, Entry>;

  Core(std::shared_ptr<CaptureSinkHolder> sink_in, std::shared_ptr<EntryBuffer> entries_in,
       Options options_in)
      : sink(std::move(sink_in)), entries(std::move(entries_in)), options(std::move(options_in)) {
    if (!options.write_lines) options.write_lines = write_to_standard_error;
    if (options.max_queued == 0) options.max_queued = 1;
  }

  bool full() const { return queue.size() >= options.max_queued || queued_bytes >= options.max_queued_bytes; }

  void push(Item item, std::size_t size) {
    std::unique_lock lock(mutex);
    if (full() && !stopping) {
      // The sink cannot keep up: hold this loop back rather than drop or grow without end.
      ++room_waiters;
      room.wait(lock, [&] { return !full() || stopping; });
      --room_waiters;
    }
    queue.push_back(std::move(item));
    queued_bytes += size;
    ++handed_over;
    // Only the first item after the thread fell asleep wakes it; later ones ride along.
    bool wake_thread = idle;
    idle = false;
    lock.unlock();
    if (wake_thread) wake.notify_one();
  }

  bool flush(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    const std::uint64_t target = handed_over;
    if (delivered >= target) return true;
    ++flush_waiters;
    wake.notify_one();  // cuts a linger short
    bool done = drained.wait_for(lock, limit, [&] { return delivered >= target; });
    --flush_waiters;
    return done;
  }

  // The thread's body: batches until stopped with nothing left.
  void run() {
    std::vector<Item> batch;
    std::unique_lock lock(mutex);
    for (;;) {
      if (queue.empty()) {
        if (stopping) break;
        idle = true;
        wake.wait(lock, [&] { return !queue.empty() || stopping; });
        idle = false;
        continue;
      }
      batch.swap(queue);
      queued_bytes = 0;
      const bool room_wanted = room_waiters > 0;
      lock.unlock();
      if (room_wanted) room.notify_all();
      deliver(batch);
      const std::uint64_t count = batch.size();
      batch.clear();
      lock.lock();
      delivered += count;
      if (flush_waiters > 0) drained.notify_all();
      // Let the next batch gather; handing over does not wake the thread meanwhile (idle is false).
      if (!stopping && flush_waiters == 0 && options.linger.count() > 0) {
        wake.wait_for(lock, options.linger, [&] { return stopping || flush_waiters > 0; });
      }
    }
    finished = true;
    drained.notify_all();
  }

  void deliver(std::vector<Item>& batch) {
    std::string lines;
    bool reported = false;
    for (auto& item : batch) {
      if (auto* line = std::get_if<std::string>(&item)) {
        lines.append(*line);
        lines.push_back('\n');
        continue;
      }
      auto& entry = std::get<Entry>(item);
      sink->report(entry);
      entries->add(std::move(entry));
      reported = true;
    }
    if (!lines.empty()) {
      try {
        options.write_lines(lines);
      } catch (...) {
        // Log lines are best effort.
      }
    }
    if (reported) sink->flush();
  }

  std::shared_ptr<CaptureSinkHolder> sink;
  std::shared_ptr<EntryBuffer> entries;
  Options options;
  std::mutex mutex;
  std::condition_variable wake;     // the thread: work, a flush or the end
  std::condition_variable room;     // loops waiting for room in a full queue
  std::condition_variable drained;  // flushes and destruction waiting for delivery
  std::vector<Item> queue;
  std::size_t queued_bytes = 0;
  std::uint64_t handed_over = 0;
  std::uint64_t delivered = 0;
  bool idle = false;  // the thread sleeps until woken
  bool stopping = false;
  bool finished = false;  // the thread delivered everything after `stopping` and ends
  int room_waiters = 0;
  int flush_waiters = 0;
};

CaptureReporter::CaptureReporter(std::shared_ptr<CaptureSinkHolder> sink,
                                 std::shared_ptr<EntryBuffer> entries)
    : CaptureReporter(std::move(sink), std::move(entries), Options{}) {}

CaptureReporter::CaptureReporter(std::shared_ptr<CaptureSinkHolder> sink,
                                 std::shared_ptr<EntryBuffer> entries, Options options)
    : core_(std::make_shared<Core>(std::move(sink), std::move(entries), std::move(options))),
      thread_([core = core_] { core->run(); }) {}

CaptureReporter::~CaptureReporter() {
  bool finished = false;
  {
    std::unique_lock lock(core_->mutex);
    core_->stopping = true;
    core_->wake.notify_one();
    core_->room.notify_all();
    // The last reference may go on the reporter's own thread (from inside a sink): it cannot wait
    // for itself.
    if (std::this_thread::get_id() != thread_.get_id()) {
      finished = core_->drained.wait_for(lock, core_->options.stop_limit, [&] { return core_->finished; });
    }
  }
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

void CaptureReporter::log(std::string line) {
  const std::size_t size = line.size();
  core_->push(std::move(line), size);
}

void CaptureReporter::report(Entry entry) {
  const std::size_t size = entry_memory_size(entry);
  core_->push(std::move(entry), size);
}

bool CaptureReporter::flush(std::chrono::milliseconds limit) {
  return core_->flush(limit);
}

}  // namespace tessavo::proxy
