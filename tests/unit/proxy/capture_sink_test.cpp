#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "proxy/capture_sink.hpp"

namespace tessavo::proxy {
namespace {

struct RecordedEvent {
  std::string name;
  Json payload;
};

class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back({std::string(event), payload});
  }
  std::mutex mutex;
  std::vector<RecordedEvent> events;
};

class ThrowingSink final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override { throw std::runtime_error("window gone"); }
};

Entry entry_for(std::string url, std::optional<DetectionInfo> detection = std::nullopt) {
  Entry entry = new_capture_entry("GET", url);
  entry.detection = std::move(detection);
  return entry;
}

TEST(HitLine, NamesMethodUrlAndVendor) {
  const std::pair<Entry, const char*> cases[] = {
      {entry_for("https://a/b"), "[proxy:hit] GET https://a/b (vendor: \u2014)"},
      {entry_for("https://a/b", DetectionInfo{}), "[proxy:hit] GET https://a/b (vendor: \u2014)"},
      {entry_for("https://a/b", DetectionInfo{"firebase", std::nullopt, std::nullopt, std::nullopt}),
       "[proxy:hit] GET https://a/b (vendor: firebase)"},
  };
  for (const auto& [entry, line] : cases) EXPECT_EQ(hit_line(entry), line);
}

TEST(EmitProxyRequest, PrintsTheLineThenEmitsTheEntry) {
  RecordingSink sink;
  std::ostringstream out;
  const Entry entry = entry_for("https://a/b", DetectionInfo{"firebase", "hit", std::nullopt, std::nullopt});
  emit_proxy_request(sink, entry, out);
  EXPECT_EQ(out.str(), "[proxy:hit] GET https://a/b (vendor: firebase)\n");
  ASSERT_EQ(sink.events.size(), 1u);
  EXPECT_EQ(sink.events[0].name, "proxy-request");
  EXPECT_EQ(sink.events[0].payload, to_json(entry));
}

TEST(EmitProxyRequest, FailingDeliveryIsSwallowedAfterTheLine) {
  ThrowingSink sink;
  std::ostringstream out;
  EXPECT_NO_THROW(emit_proxy_request(sink, entry_for("https://a/"), out));
  EXPECT_EQ(out.str(), "[proxy:hit] GET https://a/ (vendor: \u2014)\n");
}

TEST(CaptureSinkHolder, ReportsOnlyOnceInstalledAndInOrder) {
  CaptureSinkHolder holder;
  EXPECT_FALSE(holder.installed());
  holder.report(entry_for("https://before/"));  // nothing installed yet: dropped without harm

  std::vector<std::string> seen;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  holder.install([&](const Entry& entry) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    seen.push_back(entry.request.url);
    std::this_thread::yield();
    inside.fetch_sub(1);
  });
  EXPECT_TRUE(holder.installed());

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&holder, t] {
      for (int i = 0; i < 50; ++i)
        holder.report(entry_for("https://t" + std::to_string(t) + "/" + std::to_string(i)));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped) << "two entries were announced at the same time";
  ASSERT_EQ(seen.size(), 200u);
  // Each connection's entries leave in the order it finished them.
  for (int t = 0; t < 4; ++t) {
    int last = -1;
    const std::string prefix = "https://t" + std::to_string(t) + "/";
    for (const auto& url : seen) {
      if (url.rfind(prefix, 0) != 0) continue;
      const int index = std::stoi(url.substr(prefix.size()));
      EXPECT_GT(index, last);
      last = index;
    }
  }
}

TEST(CaptureSinkHolder, ThrowingCallbackDoesNotReachTheCaller) {
  CaptureSinkHolder holder;
  holder.install(make_emit_proxy_request(std::make_shared<ThrowingSink>()));
  EXPECT_NO_THROW(holder.report(entry_for("https://a/")));
}

std::vector<std::string> urls(const EntryBuffer& buffer) {
  std::vector<std::string> out;
  for (const auto& entry : buffer.snapshot()) out.push_back(entry.request.url);
  return out;
}

TEST(EntryBuffer, KeepsTheNewestUpToCapacity) {
  struct Case {
    std::uint64_t max_entries;
    int added;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {2, 3, {"u1", "u2"}},
      {0, 3, {"u2"}},
      {5, 3, {"u0", "u1", "u2"}},
      {100000, 1, {"u0"}},
  };
  for (const auto& c : cases) {
    EntryBuffer buffer(c.max_entries);
    EXPECT_EQ(buffer.capacity(), c.max_entries == 0 ? 1 : c.max_entries);
    for (int i = 0; i < c.added; ++i) buffer.add(entry_for("u" + std::to_string(i)));
    EXPECT_EQ(urls(buffer), c.kept) << "max_entries " << c.max_entries;
  }
}

// An entry that keeps `text_bytes` of response text.
Entry entry_with_text(const std::string& url, std::size_t text_bytes) {
  Entry entry = entry_for(url);
  entry.response.content.text = std::string(text_bytes, 't');
  return entry;
}

// Bounded in memory as well as in count: the oldest go first whichever bound the newest would pass.
TEST(EntryBuffer, KeepsTheNewestWithinItsBytes) {
  constexpr std::size_t kUnit = 64 << 10;  // far more than an entry holds besides its text
  struct Case {
    const char* name;
    std::uint64_t max_entries;
    std::vector<std::size_t> texts;  // one entry each, in units
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"all fit", 10, {1, 1, 1}, {"u0", "u1", "u2"}},
      {"the oldest go", 10, {3, 3, 3, 3}, {"u2", "u3"}},
      {"a large one pushes out several", 10, {1, 1, 1, 7}, {"u3"}},
      {"the newest stays even alone past the bound", 10, {1, 9}, {"u1"}},
      {"the count still holds", 2, {1, 1, 1}, {"u1", "u2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryBuffer buffer(c.max_entries, 8 * kUnit);
    for (std::size_t i = 0; i < c.texts.size(); ++i)
      buffer.add(entry_with_text("u" + std::to_string(i), c.texts[i] * kUnit));
    EXPECT_EQ(urls(buffer), c.kept);
    std::size_t text_bytes = 0;
    for (const auto& entry : buffer.snapshot()) text_bytes += entry.response.content.text->size();
    EXPECT_GE(buffer.bytes(), text_bytes);
    if (c.kept.size() > 1) {
      EXPECT_LE(buffer.bytes(), 8 * kUnit);
    }
  }
}

TEST(EntryBuffer, ConcurrentAddsNeverPassCapacity) {
  EntryBuffer buffer(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&buffer] {
      for (int i = 0; i < 200; ++i) buffer.add(entry_for("https://x/"));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(buffer.size(), 64u);
}

}  // namespace
}  // namespace tessavo::proxy
