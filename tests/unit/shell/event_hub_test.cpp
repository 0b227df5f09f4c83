#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "src/shell/events/event_hub.hpp"

namespace tessavo::shell {
namespace {

// Runs scheduled flushes when the test says so, as the GUI loop would. Pages run each batch at once
// unless `pages_answer` is off; then their answers wait in `unanswered` until the test gives them.
struct FakeLoop {
  explicit FakeLoop(EventHubLimits limits = {})
      : hub{[this](std::function<void()> job) { pending.push_back(std::move(job)); },
            [this](const std::string& label, const std::string& script, EventHub::Done done) {
              delivered.emplace_back(label, script);
              if (pages_answer)
                done();
              else
                unanswered.push_back(std::move(done));
            },
            [this] { return windows; }, std::move(limits),
            [this](const std::string& line) { reports.push_back(line); }} {}

  std::vector<std::function<void()>> pending;
  std::vector<std::pair<std::string, std::string>> delivered;  // label, script
  std::vector<std::string> windows = {"main", "webview-debugger"};
  std::vector<std::string> reports;
  bool pages_answer = true;
  std::vector<EventHub::Done> unanswered;
  EventHub hub;

  void run() {
    auto jobs = std::move(pending);
    pending.clear();
    for (auto& job : jobs) job();
  }

  // The batch handed to one window, decoded from the script.
  Json batch(std::size_t index) const {
    const std::string& script = delivered.at(index).second;
    std::size_t open = script.rfind(")(");
    return Json::parse(script.substr(open + 2, script.size() - open - 4));
  }
};

TEST(EventHub, BatchesInOrderToListeningWindowsOnly) {
  FakeLoop loop;
  loop.hub.page_listen("main", "proxy-request");
  for (int i = 0; i < 3; ++i) loop.hub.emit("proxy-request", Json{{"n", i}});
  loop.hub.emit("unheard", 1);
  EXPECT_EQ(loop.pending.size(), 1u) << "one flush for a burst";
  EXPECT_TRUE(loop.delivered.empty()) << "nothing before the loop runs";
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  EXPECT_EQ(loop.delivered[0].first, "main");
  EXPECT_EQ(loop.batch(0), Json::parse(R"([["proxy-request",{"n":0},null],["proxy-request",{"n":1},null],
                                            ["proxy-request",{"n":2},null]])"));
}

TEST(EventHub, TargetedEventsReachTheirWindowEvenUnlistened) {
  FakeLoop loop;
  loop.hub.page_listen("main", "ping");
  loop.hub.emit_to("webview-debugger", "ping", "only-there");
  loop.hub.emit_to("gone", "ping", "nobody");
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  EXPECT_EQ(loop.delivered[0].first, "webview-debugger");
  EXPECT_EQ(loop.batch(0), Json::parse(R"([["ping","only-there","webview-debugger"]])"));
}

TEST(EventHub, ListenUnlistenAndNewPages) {
  FakeLoop loop;
  loop.hub.page_listen("main", "a");
  loop.hub.page_listen("main", "a");
  loop.hub.page_unlisten("main", "a");  // one listener is left
  EXPECT_TRUE(loop.hub.page_listens("main", "a"));
  EXPECT_FALSE(loop.hub.page_listens("webview-debugger", "a"));
  loop.hub.emit("a", 1);
  loop.run();
  EXPECT_EQ(loop.delivered.size(), 1u);
  loop.hub.page_reset("main");  // the page was reloaded
  EXPECT_FALSE(loop.hub.page_listens("main", "a"));
  loop.hub.emit("a", 2);
  loop.run();
  EXPECT_EQ(loop.delivered.size(), 1u);
}

TEST(EventHub, TextPayloadsArriveAsTheirTreeWould) {
  FakeLoop loop;
  std::vector<Json> heard;
  loop.hub.listen("proxy-request",
                  [&](const std::string&, const Json& payload) { heard.push_back(payload); });
  loop.hub.page_listen("main", "proxy-request");
  const Json tree = {{"url", "https://h/\u00e9"}, {"n", -1}, {"list", Json::array({1.5, nullptr, "x"})}};
  loop.hub.emit("proxy-request", tree);
  loop.hub.emit_json_text("proxy-request", dump_json(tree));
  loop.hub.emit_json_text("unheard", "{\"never\":\"parsed\"}");
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  const std::string element = "[\"proxy-request\"," + dump_json(tree) + ",null]";
  EXPECT_NE(loop.delivered[0].second.find("([" + element + "," + element + "]);"), std::string::npos)
      << loop.delivered[0].second;
  EXPECT_EQ(heard, (std::vector<Json>{tree, tree}));
}

TEST(EventHub, BackendListenersSeeBroadcastsInOrder) {
  FakeLoop loop;
  std::vector<Json> seen;
  std::uint64_t id =
      loop.hub.listen("stop", [&](const std::string&, const Json& payload) { seen.push_back(payload); });
  loop.hub.listen("stop",
                  [](const std::string&, const Json&) { throw std::runtime_error("a failing listener"); });
  loop.hub.emit("stop", 1);
  loop.hub.emit_to("main", "stop", 99);  // to a window only
  loop.hub.emit("stop", 2);
  loop.run();
  EXPECT_EQ(seen, (std::vector<Json>{1, 2}));
  loop.hub.unlisten(id);
  loop.hub.emit("stop", 3);
  loop.run();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(EventHub, EmittingFromManyThreadsKeepsEachThreadsOrder) {
  FakeLoop loop;
  loop.hub.page_listen("main", "t");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&loop, t] {
      for (int i = 0; i < 200; ++i) loop.hub.emit("t", Json{{"t", t}, {"i", i}});
    });
  }
  for (auto& thread : threads) thread.join();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  Json batch = loop.batch(0);
  ASSERT_EQ(batch.size(), 800u);
  std::vector<int> last(4, -1);
  for (const Json& item : batch) {
    int t = item[1]["t"], i = item[1]["i"];
    EXPECT_EQ(i, last[t] + 1);
    last[t] = i;
  }
}

// A frame as the scrcpy reader emits it: its bytes as numbers.
Json frame(int number, std::size_t bytes) {
  return Json{{"data", Json::array_t(bytes, Json(number % 256))}, {"timestamp", number}};
}

TEST(EventHub, WaitingFramesAreReplacedByTheNewest) {
  // 10,000 frames of 1 KiB while the GUI thread is busy: only the newest can still matter, and
  // keeping them all would grow without end for as long as the page does not take them.
  EventHubLimits limits;
  limits.newest_only = {"scrcpy-frame"};
  FakeLoop loop(limits);
  loop.hub.page_listen("main", "scrcpy-frame");
  loop.hub.page_listen("main", "proxy-request");
  for (int i = 0; i < 5000; ++i) loop.hub.emit("scrcpy-frame", frame(i, 1024));
  loop.hub.emit("proxy-request", Json{{"n", 1}});
  for (int i = 5000; i < 10000; ++i) loop.hub.emit("scrcpy-frame", frame(i, 1024));
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  const Json batch = loop.batch(0);
  ASSERT_EQ(batch.size(), 2u);  // the request keeps its place before the newest frame
  EXPECT_EQ(batch[0], Json::parse(R"(["proxy-request",{"n":1},null])"));
  EXPECT_EQ(batch[1][1], frame(9999, 1024));

  // The same while the page is still running a batch: the frames wait, the newest only.
  loop.pages_answer = false;
  loop.hub.emit("scrcpy-frame", frame(10000, 8));
  loop.run();
  for (int i = 10001; i < 10100; ++i) loop.hub.emit("scrcpy-frame", frame(i, 8));
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u) << "nothing new before the page ran its batch";
  ASSERT_EQ(loop.unanswered.size(), 1u);
  loop.unanswered[0]();
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.batch(2), Json::array({Json::array({"scrcpy-frame", frame(10099, 8), nullptr})}));
  EXPECT_TRUE(loop.reports.empty());
}

TEST(EventHub, EventsPastTheCeilingAreDroppedAndReported) {
  // A window that takes nothing while 100 events of about 1 KiB come: the first ones up to the
  // ceiling wait for it, the rest are counted and reported, and later events flow again.
  EventHubLimits limits;
  limits.max_window_bytes = 32 * 1024;
  FakeLoop loop(limits);
  loop.hub.page_listen("main", "proxy-request");
  const std::string body(1000, 'b');
  for (int i = 0; i < 100; ++i) loop.hub.emit("proxy-request", Json{{"n", i}, {"body", body}});
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 1u);
  const Json batch = loop.batch(0);
  const std::size_t kept = batch.size();
  EXPECT_GT(kept, 20u);
  EXPECT_LT(kept, 32u);
  for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(batch[i][1]["n"], i);  // the oldest, in order
  const std::size_t element = loop.delivered[0].second.size() / kept;     // about one event's text
  ASSERT_EQ(loop.reports.size(), 2u);
  EXPECT_EQ(loop.reports[0],
            "[events] window \"main\" is behind: 32768 bytes of events wait for it, and further events are "
            "dropped until it catches up");
  EXPECT_EQ(loop.reports[1].rfind(
                "[events] window \"main\" caught up; " + std::to_string(100 - kept) + " events (", 0),
            0u)
      << loop.reports[1];
  const std::size_t dropped_bytes = std::stoul(loop.reports[1].substr(loop.reports[1].find(" (") + 2));
  EXPECT_NEAR(static_cast<double>(dropped_bytes), static_cast<double>((100 - kept) * element),
              static_cast<double>(element * 2));

  loop.hub.emit("proxy-request", Json{{"n", 100}});
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  EXPECT_EQ(loop.batch(1)[0][1]["n"], 100);
  EXPECT_EQ(loop.reports.size(), 2u);
}

TEST(EventHub, AWindowGetsItsNextBatchWhenItsPageRanTheLastOne) {
  FakeLoop loop;
  loop.pages_answer = false;
  loop.hub.page_listen("main", "e");
  loop.hub.page_listen("webview-debugger", "e");
  loop.hub.emit("e", 1);
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  loop.unanswered[1]();  // the second window's page is done, the main one's is not
  loop.hub.emit("e", 2);
  loop.hub.emit("e", 3);
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 3u);
  EXPECT_EQ(loop.delivered[2].first, "webview-debugger");
  EXPECT_TRUE(loop.pending.empty());
  loop.unanswered[0]();  // now the main page has run its batch: what waited goes out
  ASSERT_EQ(loop.pending.size(), 1u);
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 4u);
  EXPECT_EQ(loop.delivered[3].first, "main");
  EXPECT_EQ(loop.batch(3), Json::parse(R"([["e",2,null],["e",3,null]])"));
}

TEST(EventHub, ABacklogArrivesInBatchesOfBoundedSize) {
  EventHubLimits limits;
  limits.max_batch_bytes = 1000;
  FakeLoop loop(limits);
  loop.pages_answer = false;
  loop.hub.page_listen("main", "e");
  for (int i = 0; i < 50; ++i) loop.hub.emit("e", std::string(100, 'x') + std::to_string(i));
  loop.hub.emit("e", std::string(3000, 'y'));  // larger than a batch: alone in its own
  std::vector<Json> seen;
  for (int round = 0; round < 20 && seen.size() < 51; ++round) {
    loop.run();
    ASSERT_LE(loop.unanswered.size(), 1u);
    if (loop.unanswered.empty()) continue;
    const Json batch = loop.batch(loop.delivered.size() - 1);
    if (batch.size() > 1) {
      EXPECT_LE(loop.delivered.back().second.size(), 1000u + EventHub::delivery_script("").size());
    }
    for (const Json& item : batch) seen.push_back(item[1]);
    auto done = std::move(loop.unanswered.back());
    loop.unanswered.clear();
    done();
  }
  ASSERT_EQ(seen.size(), 51u);
  EXPECT_GT(loop.delivered.size(), 6u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], std::string(100, 'x') + std::to_string(i));
  EXPECT_EQ(seen[50], std::string(3000, 'y'));
}

TEST(EventHub, AReloadedPageStartsAfresh) {
  auto loop = std::make_unique<FakeLoop>();
  loop->pages_answer = false;
  loop->hub.page_listen("main", "e");
  loop->hub.emit("e", 1);
  loop->run();
  loop->hub.emit("e", 2);  // waits for a page that will never run its batch
  loop->hub.page_reset("main");
  loop->hub.page_listen("main", "e");
  loop->hub.emit("e", 3);
  loop->run();
  ASSERT_EQ(loop->delivered.size(), 2u);
  EXPECT_EQ(loop->batch(1), Json::parse(R"([["e",3,null]])"));
  loop->unanswered[0]();  // the old page's late answer changes nothing for the new one
  loop->hub.emit("e", 4);
  loop->run();
  EXPECT_EQ(loop->delivered.size(), 2u);
  auto late = std::move(loop->unanswered[1]);
  loop.reset();
  late();  // an answer after the hub is gone
}

TEST(EventHub, EventsForAClosedWindowAreLetGo) {
  FakeLoop loop;
  loop.pages_answer = false;
  loop.hub.page_listen("webview-debugger", "e");
  loop.hub.emit("e", 1);
  loop.run();
  loop.hub.emit("e", 2);
  loop.windows = {"main"};  // closed before its page ran its batch
  loop.run();
  loop.windows = {"main", "webview-debugger"};  // a new window with the same label
  loop.hub.emit_to("webview-debugger", "e", 3);
  loop.run();
  ASSERT_EQ(loop.delivered.size(), 2u);
  EXPECT_EQ(loop.batch(1), Json::parse(R"([["e",3,"webview-debugger"]])"));
}

}  // namespace
}  // namespace tessavo::shell
