#include "proxy/capture_reporter.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace tessavo::proxy {
namespace {

using namespace std::chrono_literals;

Entry reported_entry(const std::string& url) {
  return new_capture_entry("GET", url);
}

// What reached the sink, the flush and the line writer.
struct Delivered {
  std::mutex mutex;
  std::vector<std::string> entries;
  std::string lines;
  int flushes = 0;
  int entries_at_last_flush = 0;
};

std::shared_ptr<CaptureSinkHolder> recording_sink(Delivered& delivered) {
  auto sink = std::make_shared<CaptureSinkHolder>();
  sink->install(
      [&delivered](const Entry& entry) {
        std::lock_guard lock(delivered.mutex);
        delivered.entries.push_back(entry.request.url);
      },
      [&delivered] {
        std::lock_guard lock(delivered.mutex);
        ++delivered.flushes;
        delivered.entries_at_last_flush = static_cast<int>(delivered.entries.size());
      });
  return sink;
}

CaptureReporter::LineWriter recording_writer(Delivered& delivered) {
  return [&delivered](std::string_view lines) {
    std::lock_guard lock(delivered.mutex);
    delivered.lines.append(lines);
  };
}

// Checks that, for each of `threads` producers, the numbered items "t{T}/{I}" in `seen` rise.
void expect_in_order_per_producer(const std::vector<std::string>& seen, int threads, int per_thread) {
  std::map<int, int> last;
  for (const auto& item : seen) {
    int thread = std::stoi(item.substr(item.find('t') + 1));
    int index = std::stoi(item.substr(item.find('/') + 1));
    auto found = last.find(thread);
    EXPECT_TRUE(found == last.end() ? index == 0 : index == found->second + 1) << item;
    last[thread] = index;
  }
  ASSERT_EQ(last.size(), static_cast<std::size_t>(threads));
  for (auto [thread, index] : last) EXPECT_EQ(index, per_thread - 1) << "thread " << thread;
}

// A sink that holds each entry at a gate until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int arrived = 0;
  std::vector<std::string> passed;

  void hold(const Entry& entry) {
    std::unique_lock lock(mutex);
    ++arrived;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    passed.push_back(entry.request.url);
    changed.notify_all();
  }
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return arrived >= n; });
  }
  std::vector<std::string> wait_passed(std::size_t n) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [&] { return passed.size() >= n; });
    return passed;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};

std::shared_ptr<CaptureSinkHolder> gated_sink(std::shared_ptr<Gate> gate) {
  auto sink = std::make_shared<CaptureSinkHolder>();
  sink->install([gate](const Entry& entry) { gate->hold(entry); });
  return sink;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(CaptureReporter, DeliversEverythingInOrderPerLoopThroughAFullQueue) {
  Delivered delivered;
  auto buffer = std::make_shared<EntryBuffer>(100000);
  // A queue of 8 makes the loops wait for room again and again; nothing may be lost meanwhile.
  CaptureReporter reporter(recording_sink(delivered), buffer, {8, 200us, recording_writer(delivered)});
  constexpr int kThreads = 4;
  constexpr int kPerThread = 300;
  std::vector<std::thread> loops;
  for (int t = 0; t < kThreads; ++t) {
    loops.emplace_back([&reporter, t] {
      for (int i = 0; i < kPerThread; ++i) {
        std::string name = "t" + std::to_string(t) + "/" + std::to_string(i);
        reporter.log("[proxy] GET " + name);
        reporter.report(reported_entry(name));
      }
    });
  }
  for (auto& loop : loops) loop.join();
  ASSERT_TRUE(reporter.flush(10s));

  std::lock_guard lock(delivered.mutex);
  ASSERT_EQ(delivered.entries.size(), static_cast<std::size_t>(kThreads * kPerThread));
  expect_in_order_per_producer(delivered.entries, kThreads, kPerThread);
  auto lines = split_lines(delivered.lines);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (auto& line : lines) line = line.substr(std::string("[proxy] GET ").size());
  expect_in_order_per_producer(lines, kThreads, kPerThread);
  // The buffer keeps them in the sink's order; the sink was flushed after the last one.
  std::vector<std::string> kept;
  for (const auto& entry : buffer->snapshot()) kept.push_back(entry.request.url);
  EXPECT_EQ(kept, delivered.entries);
  EXPECT_GE(delivered.flushes, 1);
  EXPECT_EQ(delivered.entries_at_last_flush, kThreads * kPerThread);
}

TEST(CaptureReporter, DestructionDeliversWhatIsStillQueued) {
  Delivered delivered;
  auto buffer = std::make_shared<EntryBuffer>(100);
  {
    // A long linger: most entries are still queued when the reporter goes.
    CaptureReporter reporter(recording_sink(delivered), buffer, {1024, 10s, recording_writer(delivered)});
    for (int i = 0; i < 20; ++i) reporter.report(reported_entry("t0/" + std::to_string(i)));
  }
  EXPECT_EQ(delivered.entries.size(), 20u);
  expect_in_order_per_producer(delivered.entries, 1, 20);
  EXPECT_EQ(buffer->size(), 20u);
}

TEST(CaptureReporter, FlushWaitsForWhatWasHandedOverBefore) {
  auto gate = std::make_shared<Gate>();
  CaptureReporter reporter(gated_sink(gate), std::make_shared<EntryBuffer>(10));
  EXPECT_TRUE(reporter.flush(0ms)) << "nothing handed over yet";
  reporter.report(reported_entry("https://a/"));
  EXPECT_FALSE(reporter.flush(50ms)) << "the sink still holds the entry";
  gate->release();
  EXPECT_TRUE(reporter.flush(10s));
  EXPECT_EQ(gate->wait_passed(0), std::vector<std::string>{"https://a/"}) << "delivered when flush returned";
}

// The queue is full at its count of items or at its memory, whichever comes first.
TEST(CaptureReporter, FullQueueHoldsTheProducerBackUntilTheSinkMakesRoom) {
  struct Case {
    const char* name;
    std::size_t max_queued;
    std::size_t max_queued_bytes;
    std::size_t text_bytes;  // response text of each entry
  };
  const Case cases[] = {
      {"two entries", 2, 64u << 20, 0},
      {"a megabyte of entries", 1000, 1u << 20, 600u << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    CaptureReporter::Options options;
    options.max_queued = c.max_queued;
    options.max_queued_bytes = c.max_queued_bytes;
    options.linger = 0us;
    CaptureReporter reporter(gated_sink(gate), std::make_shared<EntryBuffer>(10), options);
    auto entry = [&c](const std::string& url) {
      Entry out = reported_entry(url);
      out.response.content.text = std::string(c.text_bytes, 't');
      return out;
    };
    reporter.report(entry("t0/0"));
    ASSERT_TRUE(gate->wait_arrived(1));  // taken off the queue, held in the sink
    reporter.report(entry("t0/1"));
    reporter.report(entry("t0/2"));  // the queue is full now
    auto third = std::async(std::launch::async, [&] { reporter.report(entry("t0/3")); });
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout) << "a full queue let the producer through";
    gate->release();
    ASSERT_EQ(third.wait_for(10s), std::future_status::ready);
    ASSERT_TRUE(reporter.flush(10s));
    expect_in_order_per_producer(gate->wait_passed(4), 1, 4);
  }
}

TEST(CaptureReporter, DestructionGivesUpOnABlockedSinkWhichStillGetsEverythingLater) {
  auto gate = std::make_shared<Gate>();
  auto buffer = std::make_shared<EntryBuffer>(10);
  auto reporter = std::make_unique<CaptureReporter>(
      gated_sink(gate), buffer, CaptureReporter::Options{16, 0us, [](std::string_view) {}, 50ms});
  reporter->report(reported_entry("t0/0"));
  ASSERT_TRUE(gate->wait_arrived(1));
  reporter->report(reported_entry("t0/1"));
  auto gone = std::async(std::launch::async, [&reporter] { reporter.reset(); });
  if (gone.wait_for(10s) != std::future_status::ready) {
    gate->release();  // lets the destruction end, so that the test can report instead of hanging
    FAIL() << "destruction waited for a blocked sink without end";
  }
  gate->release();
  expect_in_order_per_producer(gate->wait_passed(2), 1, 2);
}

TEST(CaptureReporter, FailingSinkAndWriterDoNotStopDelivery) {
  auto sink = std::make_shared<CaptureSinkHolder>();
  sink->install([](const Entry&) { throw std::runtime_error("window gone"); },
                [] { throw std::runtime_error("stream gone"); });
  auto buffer = std::make_shared<EntryBuffer>(10);
  CaptureReporter reporter(sink, buffer,
                           {16, 0us, [](std::string_view) { throw std::runtime_error("disk full"); }});
  for (int i = 0; i < 3; ++i) {
    reporter.log("line");
    reporter.report(reported_entry("u" + std::to_string(i)));
  }
  ASSERT_TRUE(reporter.flush(10s));
  EXPECT_EQ(buffer->size(), 3u);
}

}  // namespace
}  // namespace tessavo::proxy
