#include <gtest/gtest.h>

#include <thread>

#include "src/shell/events/event_hub.hpp"

namespace tessavo::shell {
namespace {

// Runs scheduled flushes when the test says so, as the GUI loop would.
struct FakeLoop {
  std::vector<std::function<void()>> pending;
  std::vector<std::pair<std::string, std::string>> delivered;  // label, script
  std::vector<std::string> windows = {"main", "webview-debugger"};

  EventHub hub{
      [this](std::function<void()> job) { pending.push_back(std::move(job)); },
      [this](const std::string& label, const std::string& script) { delivered.emplace_back(label, script); },
      [this] { return windows; }};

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

}  // namespace
}  // namespace tessavo::shell
