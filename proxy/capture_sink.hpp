#pragma once
// Where finished capture entries go: the sink announces each one ("[proxy:hit]" line and the event
// `proxy-request`), the buffer keeps the newest ones in memory.
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "proxy/entry.hpp"

namespace tessavo::proxy {

inline constexpr std::string_view kProxyRequestEvent = "proxy-request";

// "[proxy:hit] GET https://a/b (vendor: firebase)"; an em dash when no vendor is known. No newline.
std::string hit_line(const Entry& entry);

// Prints the hit line (with a newline, not flushed) to `out`, then emits `proxy-request` with the
// entry's JSON. Never throws: a failing sink or stream is ignored.
void emit_proxy_request(EventSink& events, const Entry& entry, std::ostream& out);
void emit_proxy_request(EventSink& events, const Entry& entry);  // to standard output

using SinkCallback = std::function<void(const Entry&)>;
// Called after a run of reports, so that a sink may write what it buffered once per run.
using SinkFlush = std::function<void()>;

// A sink callback that emits through `events` (kept alive by the callback).
SinkCallback make_emit_proxy_request(std::shared_ptr<EventSink> events);
// Flushes standard output, where emit_proxy_request prints its hit lines.
void flush_standard_output();

// Holds the optional sink callback. Reports run one at a time, under the holder's lock, so the
// events of one server leave in the order entries reached it.
class CaptureSinkHolder {
 public:
  void install(SinkCallback callback, SinkFlush after_reports = {});
  bool installed() const;
  // Calls the installed callback, if any, with the entry; exceptions from it are swallowed.
  void report(const Entry& entry);
  // Calls the installed flush, if any; exceptions from it are swallowed.
  void flush();

 private:
  mutable std::mutex mutex_;
  std::optional<SinkCallback> callback_;
  SinkFlush flush_;
};

// At most this much memory of entries is kept (entry_memory_size), whatever their count: 8 of the
// largest an entry may be (4 MiB of text for each body), thousands of common hits.
inline constexpr std::size_t kMaxBufferedEntryBytes = 64u << 20;

// The newest entries, oldest first: at most `capacity` of them and `max_bytes` of their memory. The
// oldest go first when either would be passed.
class EntryBuffer {
 public:
  // A capacity of 0 keeps one entry; the newest entry is kept even when it alone passes max_bytes.
  explicit EntryBuffer(std::uint64_t max_entries, std::size_t max_bytes = kMaxBufferedEntryBytes);
  void add(Entry entry);
  std::uint64_t capacity() const { return capacity_; }
  std::size_t size() const;
  // The memory of the entries kept.
  std::size_t bytes() const;
  std::vector<Entry> snapshot() const;

 private:
  struct Kept {
    Entry entry;
    std::size_t bytes;
  };
  mutable std::mutex mutex_;
  std::deque<Kept> queue_;
  std::size_t bytes_ = 0;
  std::uint64_t capacity_;
  std::size_t max_bytes_;
};

}  // namespace tessavo::proxy
