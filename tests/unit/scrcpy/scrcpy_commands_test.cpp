// start_scrcpy_stream, stop_scrcpy_stream and is_scrcpy_streaming through the dispatcher, with a state
// of the test's own; the dead port also shows the stream task's connection attempts.
#include "src/commands/scrcpy_commands.hpp"

#include <gtest/gtest.h>

#include "common/runtime.hpp"
#include "tests/support/loopback_server.hpp"
#include "tests/unit/app/recording_reply.hpp"
#include "tests/unit/scrcpy/scrcpy_fixture.hpp"

namespace tessavo::commands {
namespace {

using android::scrcpy::testing::DeadPort;
using android::scrcpy::testing::eventually;
using android::scrcpy::testing::hold_until_closed;
using android::scrcpy::testing::RecordingLog;
using android::scrcpy::testing::RecordingSink;
using android::scrcpy::testing::tasks_let_go;
using tessavo::testing::LoopbackServer;

struct Answer {
  bool ok = false;
  Json value;
};

class ScrcpyCommands : public ::testing::Test {
 protected:
  ScrcpyCommands() {
    app::CommandTable table;
    ScrcpyCommandOptions options;
    options.state = state_;
    options.log = log_->log();
    add_scrcpy_commands(table, std::move(options));
    dispatcher_ = std::make_unique<app::Dispatcher>(std::move(table), runtime_.executor());
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(
        dispatcher_->dispatch(app::Invocation{name, std::move(args), {"main", nullptr, events_}, reply}));
    auto answer = reply->wait(std::chrono::seconds(10));
    EXPECT_TRUE(answer.has_value());
    return answer ? Answer{answer->ok, answer->value} : Answer{};
  }
  Answer start(std::uint16_t port) { return call("start_scrcpy_stream", Json{{"port", port}}); }
  bool streaming() { return call("is_scrcpy_streaming").value.get<bool>(); }

  // First, so that it goes last: the slot's stream holds a strand of the runtime.
  Runtime runtime_{2};
  std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
  std::shared_ptr<RecordingSink> events_ = std::make_shared<RecordingSink>();
  std::shared_ptr<android::scrcpy::ScrcpyState> state_ = std::make_shared<android::scrcpy::ScrcpyState>();
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

TEST_F(ScrcpyCommands, StopWithNothingStarted) {
  Answer stopped = call("stop_scrcpy_stream");
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.value, "Stream stopped");
  EXPECT_EQ(call("is_scrcpy_streaming").value, Json(false));
}

TEST_F(ScrcpyCommands, SecondStartIsRefusedAndTheRunningStreamGoesOn) {
  std::atomic<bool> closed{false};
  LoopbackServer server([&](int fd) { hold_until_closed(fd, closed); });
  Answer first = start(server.port());
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.value, "Stream started");
  ASSERT_TRUE(events_->wait_for("scrcpy-device-info"));

  Answer second = start(server.port());
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(second.value, "Stream already running");
  EXPECT_TRUE(streaming());
  EXPECT_FALSE(closed.load());

  EXPECT_EQ(call("stop_scrcpy_stream").value, "Stream stopped");
  EXPECT_FALSE(streaming());
  ASSERT_TRUE(eventually([&] { return closed.load(); }));
  ASSERT_TRUE(tasks_let_go(events_));
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(events_->events().size(), 1u);  // the device info only: no error, no stop event
}

TEST_F(ScrcpyCommands, DeadPortIsTriedFiveTimesThenNamesTheForwardAndClearsTheFlag) {
  DeadPort dead;
  const std::string port = std::to_string(dead.port());
  Answer started = start(dead.port());
  EXPECT_TRUE(started.ok);
  EXPECT_EQ(started.value, "Stream started");
  ASSERT_TRUE(events_->wait_for("scrcpy-error"));
  EXPECT_TRUE(eventually([&] { return !streaming(); }));
  ASSERT_TRUE(tasks_let_go(events_));

  const std::string refused = "Connection refused (os error 111)";
  auto events = events_->events();
  ASSERT_EQ(events.size(), 1u);  // no device info, no stop event
  EXPECT_EQ(
      events[0].payload,
      (Json{{"message", "Failed to connect after 5 attempts: " + refused +
                            ". Make sure to run 'adb forward tcp:" + port + " localabstract:scrcpy'"}}));
  std::vector<std::string> expected = {"Connecting to scrcpy server at 127.0.0.1:" + port};
  for (int n = 1; n <= 5; ++n)
    expected.push_back("Connection attempt " + std::to_string(n) + " failed: " + refused);
  EXPECT_EQ(log_->out(), expected);
  EXPECT_EQ(log_->err(), std::vector<std::string>{"Stream error: " + refused});
}

TEST_F(ScrcpyCommands, PortOutsideSixteenBitsIsRefusedBeforeAnythingStarts) {
  for (const Json& port : {Json(70000), Json(-1), Json("5555"), Json(nullptr)}) {
    SCOPED_TRACE(port.dump());
    EXPECT_FALSE(call("start_scrcpy_stream", Json{{"port", port}}).ok);
    EXPECT_FALSE(streaming());
  }
}

}  // namespace
}  // namespace tessavo::commands
