// The three DevTools proxy commands through the real dispatcher, on ports chosen free at run time.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include "common/runtime.hpp"
#include "src/app/dispatcher.hpp"
#include "src/commands/devtools_commands.hpp"
#include "tests/unit/devtools/ws_peers.hpp"

namespace tessavo::devtools::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Answer = std::pair<bool, std::string>;  // resolved?, the answer's JSON text

class RecordingReply : public app::ReplyChannel {
 public:
  // Answers are also appended to `order` (by command name) as they arrive.
  RecordingReply(std::string name, std::shared_ptr<std::vector<std::string>> order,
                 std::shared_ptr<std::mutex> lock)
      : name_(std::move(name)), order_(std::move(order)), lock_(std::move(lock)) {}
  std::future<Answer> answer() { return promise_.get_future(); }

 protected:
  void send(bool ok, const Json& value) override {
    {
      std::lock_guard hold(*lock_);
      order_->push_back(name_);
    }
    promise_.set_value({ok, value.dump()});
  }

 private:
  std::string name_;
  std::shared_ptr<std::vector<std::string>> order_;
  std::shared_ptr<std::mutex> lock_;
  std::promise<Answer> promise_;
};

std::string status_text(bool running, std::optional<std::uint16_t> proxy,
                        std::optional<std::uint16_t> target) {
  auto port = [](std::optional<std::uint16_t> p) { return p ? std::to_string(*p) : std::string("null"); };
  return fmt::format(R"({{"running":{},"proxy_port":{},"target_port":{}}})", running, port(proxy),
                     port(target));
}

std::string stopped_text() {
  return status_text(false, std::nullopt, std::nullopt);
}

class DevtoolsCommands : public ::testing::Test {
 protected:
  explicit DevtoolsCommands(std::size_t threads = 2) : runtime_(threads) { build({}); }
  ~DevtoolsCommands() override {
    dispatcher_.reset();
    runtime_.shutdown();
  }

  void build(std::vector<std::string> allowed_origins) {
    app::CommandTable table;
    commands::add_devtools_commands(
        table, {std::make_shared<DevToolsProxyRegistry>(runtime_.executor()), std::move(allowed_origins)});
    dispatcher_.emplace(std::move(table), runtime_.executor());
  }

  std::future<Answer> dispatch(const std::string& command, Json args) {
    auto reply = std::make_shared<RecordingReply>(command, order_, order_lock_);
    auto future = reply->answer();
    EXPECT_TRUE(dispatcher_->dispatch(
        app::Invocation{command, std::move(args), app::CallContext{"main", nullptr, nullptr}, reply}));
    return future;
  }

  Answer call(const std::string& command, Json args) {
    auto future = dispatch(command, std::move(args));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " did not answer";
      return {false, "no answer"};
    }
    return future.get();
  }

  Answer start(std::uint16_t proxy, std::uint16_t target) {
    return call("start_devtools_proxy", {{"proxyPort", proxy}, {"targetPort", target}});
  }
  Answer stop(std::uint16_t proxy) { return call("stop_devtools_proxy", {{"proxyPort", proxy}}); }
  Answer status(std::uint16_t proxy) { return call("get_devtools_proxy_status", {{"proxyPort", proxy}}); }

  std::shared_ptr<std::vector<std::string>> order_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::mutex> order_lock_ = std::make_shared<std::mutex>();
  Runtime runtime_;
  std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(DevtoolsCommands, StartStopAndStatusFollowTheRegistry) {
  const std::uint16_t p1 = free_loopback_port(), p2 = free_loopback_port(), idle = free_loopback_port();
  const std::uint16_t t1 = 40001, t2 = 40002;  // targets are only recorded, never contacted here
  const std::string already = Json(fmt::format("Proxy already running on port {}", p1)).dump();
  const struct {
    const char* step;
    std::function<Answer()> call;
    Answer expected;
  } steps[] = {
      {"start p1", [&] { return start(p1, t1); }, {true, status_text(true, p1, t1)}},
      {"second start p1", [&] { return start(p1, t2); }, {false, already}},
      {"failed start kept the target", [&] { return status(p1); }, {true, status_text(true, p1, t1)}},
      {"unregistered port", [&] { return status(idle); }, {true, status_text(false, std::nullopt, t1)}},
      {"start p2", [&] { return start(p2, t2); }, {true, status_text(true, p2, t2)}},
      {"target is shared", [&] { return status(p1); }, {true, status_text(true, p1, t2)}},
      {"stop of a port never started", [&] { return stop(idle); }, {true, stopped_text()}},
      {"that stop cleared the target",
       [&] { return status(p1); },
       {true, status_text(true, p1, std::nullopt)}},
      {"p2 still runs", [&] { return status(p2); }, {true, status_text(true, p2, std::nullopt)}},
      {"stop p1", [&] { return stop(p1); }, {true, stopped_text()}},
      {"stop p1 again", [&] { return stop(p1); }, {true, stopped_text()}},
      {"p1 stopped", [&] { return status(p1); }, {true, stopped_text()}},
      {"p1 can start again", [&] { return start(p1, t1); }, {true, status_text(true, p1, t1)}},
      {"stop p1 at the end", [&] { return stop(p1); }, {true, stopped_text()}},
      {"stop p2 at the end", [&] { return stop(p2); }, {true, stopped_text()}},
  };
  for (const auto& s : steps) EXPECT_EQ(s.call(), s.expected) << s.step;
}

TEST_F(DevtoolsCommands, MissingOrOutOfRangePortsAreTheCommandLayersError) {
  const struct {
    const char* command;
    Json args;
    const char* key;
  } cases[] = {
      {"start_devtools_proxy", {{"targetPort", 9222}}, "proxyPort"},
      {"start_devtools_proxy", {{"proxyPort", 65536}, {"targetPort", 9222}}, "proxyPort"},
      {"start_devtools_proxy", {{"proxyPort", -1}, {"targetPort", 9222}}, "proxyPort"},
      {"start_devtools_proxy", {{"proxyPort", "9223"}, {"targetPort", 9222}}, "proxyPort"},
      {"start_devtools_proxy", {{"proxyPort", 9223}}, "targetPort"},
      {"start_devtools_proxy", {{"proxyPort", 9223}, {"targetPort", 1.5}}, "targetPort"},
      {"stop_devtools_proxy", Json::object(), "proxyPort"},
      {"stop_devtools_proxy", {{"proxyPort", true}}, "proxyPort"},
      {"get_devtools_proxy_status", {{"proxyPort", nullptr}}, "proxyPort"},
      {"get_devtools_proxy_status", {{"proxyPort", 70000}}, "proxyPort"},
  };
  for (const auto& c : cases) {
    auto [resolved, text] = call(c.command, c.args);
    EXPECT_FALSE(resolved) << c.command << " " << c.args;
    EXPECT_EQ(text.rfind(fmt::format("\"invalid args `{}` for command `{}`: ", c.key, c.command), 0), 0u)
        << c.args << " gave " << text;
  }
  // Nothing ran: no target port was recorded by the rejected starts; the range's ends are ports.
  EXPECT_EQ(status(65535), Answer(true, stopped_text()));
  EXPECT_EQ(status(0), Answer(true, stopped_text()));
}

TEST_F(DevtoolsCommands, APortInUseRejectsTheStartAndRegistersNothing) {
  const std::uint16_t port = free_loopback_port();
  {
    asio::io_context io;
    tcp::acceptor other_program(io, tcp::endpoint(asio::ip::address_v4::loopback(), port));
    auto [resolved, text] = start(port, 40001);
    EXPECT_FALSE(resolved);
    EXPECT_EQ(text, Json("Address already in use").dump());
    EXPECT_EQ(status(port), Answer(true, stopped_text()));
  }
  EXPECT_EQ(start(port, 40001), Answer(true, status_text(true, port, 40001)));
  EXPECT_EQ(stop(port), Answer(true, stopped_text()));
}

TEST_F(DevtoolsCommands, ConcurrentStartsOnOnePortGiveOneProxy) {
  const std::uint16_t port = free_loopback_port();
  const Json args{{"proxyPort", port}, {"targetPort", 40001}};
  auto first = dispatch("start_devtools_proxy", args);
  auto second = dispatch("start_devtools_proxy", args);
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  std::vector<Answer> answers{first.get(), second.get()};
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers[0], Answer(false, Json(fmt::format("Proxy already running on port {}", port)).dump()));
  EXPECT_EQ(answers[1], Answer(true, status_text(true, port, 40001)));
  EXPECT_EQ(stop(port), Answer(true, stopped_text()));
}

class DevtoolsCommandsOneThread : public DevtoolsCommands {
 protected:
  DevtoolsCommandsOneThread() : DevtoolsCommands(1) {}
};

TEST_F(DevtoolsCommandsOneThread, AStartKeepsTheRegistryUntilItHasAnswered) {
  // On one thread the start takes the registry first; a stop sent right behind it must not overtake it
  // during the start's settling wait.
  const std::uint16_t port = free_loopback_port();
  auto started = dispatch("start_devtools_proxy", {{"proxyPort", port}, {"targetPort", 40001}});
  auto stopped = dispatch("stop_devtools_proxy", {{"proxyPort", port}});
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(started.get(), Answer(true, status_text(true, port, 40001)));
  EXPECT_EQ(stopped.get(), Answer(true, stopped_text()));
  std::lock_guard hold(*order_lock_);
  EXPECT_EQ(*order_, (std::vector<std::string>{"start_devtools_proxy", "stop_devtools_proxy"}));
}

TEST_F(DevtoolsCommands, AStoppedProxyKeepsItsOpenRelaysAndRefusesNewClients) {
  asio::io_context io;
  FakeTarget target(io);
  const std::uint16_t port = free_loopback_port();
  ASSERT_EQ(start(port, target.port()).first, true);
  TestClient client(io, port, "/devtools/page/1");
  ASSERT_TRUE(client.upgraded());
  ASSERT_TRUE(client.send_text("before"));
  EXPECT_EQ(client.next_message(), "text before");
  EXPECT_EQ(stop(port), Answer(true, stopped_text()));
  ASSERT_TRUE(client.send_text("after"));
  EXPECT_EQ(client.next_message(), "text after");
  TestClient late(io, port, "/devtools/page/1");
  EXPECT_EQ(late.connect_error(), asio::error::connection_refused);
}

TEST_F(DevtoolsCommands, TheBundledFrontEndAndConfiguredOriginsAreLetIn) {
  build({"https://front.example"});
  asio::io_context io;
  FakeTarget target(io);
  const std::uint16_t port = free_loopback_port();
  ASSERT_EQ(start(port, target.port()).first, true);
  const struct {
    const char* origin;
    unsigned status;
  } cases[] = {
      {"tessavo://devtools", 101},
      {"https://front.example", 101},
      {"http://evil.example", 403},
  };
  for (const auto& c : cases) {
    TestClient client(io, port, "/devtools/page/1", std::string(c.origin));
    EXPECT_EQ(client.status(), c.status) << c.origin;
  }
  EXPECT_EQ(stop(port), Answer(true, stopped_text()));
}

}  // namespace
}  // namespace tessavo::devtools::testing
