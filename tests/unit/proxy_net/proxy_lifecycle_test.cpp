// Start, stop, status and reload of the proxy server, directly and through the dispatcher's four
// commands, on loopback with port ranges chosen per test.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <condition_variable>
#include <future>
#include <mutex>

#include "src/app/dispatcher.hpp"
#include "src/commands/proxy_commands.hpp"
#include "tests/unit/proxy_net/proxy_harness.hpp"

namespace tessavo::proxy::testing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Two free neighbouring loopback ports, the first of them held busy by this test.
struct BusyFirstPort {
  asio::io_context io;
  tcp::acceptor busy{io};
  std::uint16_t first = 0;
  BusyFirstPort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      std::uint16_t port = probe.local_endpoint().port();
      if (port >= 65535) continue;
      boost::system::error_code error;
      tcp::acceptor next(io);
      next.open(tcp::v4());
      next.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port + 1), error);
      if (error) continue;
      next.close();
      busy = std::move(probe);
      busy.listen();
      first = port;
      return;
    }
    ADD_FAILURE() << "no two free neighbouring ports";
  }
};

class RecordingReply : public app::ReplyChannel {
 public:
  std::future<std::pair<bool, Json>> result() { return promise_.get_future(); }

 protected:
  void send(bool ok, const Json& value) override { promise_.set_value({ok, value}); }

 private:
  std::promise<std::pair<bool, Json>> promise_;
};

// A window that takes its time over each event: the thread that emits waits in it until let go.
class HeldWindow final : public EventSink {
 public:
  void emit(std::string_view, const Json&) override {
    std::unique_lock lock(mutex_);
    ++emitted_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
  }
  bool wait_for_event() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return emitted_ > 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int emitted_ = 0;
  bool released_ = false;
};

class ProxyCommands : public ::testing::Test {
 protected:
  explicit ProxyCommands(std::size_t task_threads = 2) : runtime_(task_threads) {
    app::CommandTable table;
    commands::ProxyCommandOptions options;
    options.slot = slot_;
    options.blocking = runtime_.blocking_executor();
    auto settings = pki_.settings();
    options.installation = [settings]() -> Result<InstallationSettings> { return settings; };
    options.first_port = ports_.first;
    options.last_port = static_cast<std::uint16_t>(ports_.first + 1);
    options.upstream.use_system_trust_store = false;
    commands::add_proxy_commands(table, options);
    dispatcher_.emplace(std::move(table), runtime_.executor());
  }
  ~ProxyCommands() override {
    slot_->stop();
    runtime_.shutdown();
  }

  // The call's answer, once it comes.
  std::future<std::pair<bool, Json>> dispatch(const std::string& command, Json args = Json::object(),
                                              std::shared_ptr<EventSink> events = nullptr) {
    auto reply = std::make_shared<RecordingReply>();
    auto future = reply->result();
    app::Invocation invocation{command, std::move(args), app::CallContext{"main", nullptr, std::move(events)},
                               reply};
    EXPECT_TRUE(dispatcher_->dispatch(std::move(invocation)));
    return future;
  }

  std::pair<bool, Json> call(const std::string& command, Json args = Json::object(),
                             std::shared_ptr<EventSink> events = nullptr) {
    auto future = dispatch(command, std::move(args), std::move(events));
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << command << " did not answer";
      return {false, nullptr};
    }
    return future.get();
  }

  static Json config(std::uint16_t port = 0) { return Json{{"port", port}, {"host", "127.0.0.1"}}; }

  TestPki pki_;
  BusyFirstPort ports_;
  Runtime runtime_;
  std::shared_ptr<ProxyServerSlot> slot_ = std::make_shared<ProxyServerSlot>();
  std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(ProxyCommands, StartStatusReloadStopSequence) {
  std::string second = std::to_string(ports_.first + 1);
  // The first port of the range is taken: the next one is used.
  EXPECT_EQ(call("start_proxy", {{"config", config()}}), std::make_pair(true, Json(second)));
  EXPECT_EQ(call("get_proxy_status"),
            std::make_pair(true, Json{{"running", true}, {"port", ports_.first + 1}}));
  // A second start answers the running port and applies nothing.
  EXPECT_EQ(call("start_proxy", {{"config", config(9)}}), std::make_pair(true, Json(second)));
  EXPECT_EQ(call("reload_proxy_config", {{"config", config()}}),
            std::make_pair(true, Json("Config reloaded")));
  EXPECT_EQ(call("get_proxy_status").second["port"], ports_.first + 1);  // the socket stays where it was
  EXPECT_EQ(call("stop_proxy"),
            std::make_pair(true, Json("Proxy stopped (was running on port " + second + ")")));
  EXPECT_EQ(call("stop_proxy"), std::make_pair(true, Json("Proxy is not running")));
  EXPECT_EQ(call("get_proxy_status"), std::make_pair(true, Json{{"running", false}, {"port", nullptr}}));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("reload_proxy_config", {{"config", config()}}),
            std::make_pair(false, Json("Proxy is not running")));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[proxy] reload IGNORED \xe2\x80\x94 proxy is NOT running (server is None)\n"),
            std::string::npos);
}

TEST_F(ProxyCommands, FailuresAreAnswersNotCrashes) {
  {
    // Both ports of the range taken.
    tcp::acceptor second(runtime_.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                            static_cast<std::uint16_t>(ports_.first + 1)));
    auto answer = call("start_proxy", {{"config", config()}});
    EXPECT_EQ(answer,
              std::make_pair(false, Json("No free port found in range " + std::to_string(ports_.first) + "-" +
                                         std::to_string(ports_.first + 1))));
    // A fixed port that is taken: the socket's own error, no other port tried.
    answer = call("start_proxy", {{"config", config(ports_.first)}});
    EXPECT_FALSE(answer.first);
    EXPECT_NE(answer.second.get<std::string>().find("Address already in use"), std::string::npos)
        << answer.second;
  }
  auto bad = call("start_proxy", {{"config", Json{{"host", "127.0.0.1"}}}});
  EXPECT_EQ(bad, std::make_pair(
                     false, Json("invalid args `config` for command `start_proxy`: missing field `port`")));
  EXPECT_EQ(call("get_proxy_status").second["running"], false);
}

class ProxyCommandsOnOneTaskThread : public ProxyCommands {
 protected:
  ProxyCommandsOnOneTaskThread() : ProxyCommands(1) {}
};

// A stop waits (bounded) for the entries still on their way to the window; that wait holds no task
// thread, so the runtime's only one still answers the next command meanwhile.
TEST_F(ProxyCommandsOnOneTaskThread, AStopWaitingForTheWindowLeavesOtherCommandsAnswering) {
  auto window = std::make_shared<HeldWindow>();
  auto started = call("start_proxy", {{"config", config()}}, window);
  ASSERT_TRUE(started.first) << started.second;
  const auto port = static_cast<std::uint16_t>(std::stoi(started.second.get<std::string>()));
  TestUpstream upstream(false, &pki_);
  auto run = run_curl({"-s", "-o", "/dev/null", "--proxy", proxy_url(port),
                       "http://127.0.0.1:" + std::to_string(upstream.port()) + "/echo"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_TRUE(window->wait_for_event()) << "the request made no entry";

  auto stop = dispatch("stop_proxy");
  auto status = dispatch("get_proxy_status");
  ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(status.get().first);
  EXPECT_NE(stop.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the stop did not wait for the window";
  window->release();
  ASSERT_EQ(stop.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(stop.get(),
            std::make_pair(true, Json("Proxy stopped (was running on port " + std::to_string(port) + ")")));
}

asio::awaitable<void> start_into(ProxyServerSlot& slot, ProxyConfig config, ServerEnvironment environment,
                                 std::promise<Result<std::uint16_t>>& done) {
  done.set_value(co_await slot.start(std::move(config), std::move(environment)));
}

TEST(ProxyServerStart, BrokenCaRejectsTheStartWithItsCause) {
  Runtime runtime{1};
  ProxyServerSlot slot;
  ServerEnvironment environment;
  environment.io = runtime.executor();
  environment.installation = []() -> Result<InstallationSettings> {
    InstallationSettings settings;
    settings.ca_cert_pem = "-----BEGIN CERTIFICATE-----\nbroken\n-----END CERTIFICATE-----\n";
    settings.ca_key_pem = "not a key";
    return settings;
  };
  auto config = read_proxy_config(Json{{"port", 0}, {"host", "127.0.0.1"}}).value();
  tcp::acceptor probe(runtime.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  environment.first_port = environment.last_port = probe.local_endpoint().port();
  probe.close();
  std::promise<Result<std::uint16_t>> done;
  asio::co_spawn(runtime.executor(), start_into(slot, config, environment, done), asio::detached);
  auto started = done.get_future().get();
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().rfind("Failed to load the proxy's root CA: ", 0), 0u) << started.error();
  EXPECT_FALSE(slot.status().running);
  runtime.shutdown();
}

}  // namespace
}  // namespace tessavo::proxy::testing
