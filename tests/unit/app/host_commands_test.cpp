#include "src/commands/host_commands.hpp"

#include <gtest/gtest.h>

#include "common/runtime.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::app {
namespace {
using testing::RecordingReply;

// A host with fixed answers: the commands' own logic is what is under test here.
class FixedHost final : public host::HostInfo {
 public:
  Result<std::string> machine_id() override {
    if (fail) return make_error("No such file or directory (os error 2)");
    return std::string("0a1b2c3d-0000-1111-2222-333344445555");
  }
  bool online_status() override { return true; }
  std::vector<host::NetworkInterface> network_interfaces() override {
    host::NetworkInterface lo;
    lo.index = "1";
    lo.name = "lo";
    lo.interface_type = "Loopback";
    lo.ipv4 = "127.0.0.1";
    lo.ipv6 = "::1";
    lo.is_default = true;
    return {lo};
  }
  bool fail = false;
};

class HostCommandsTest : public ::testing::Test {
 protected:
  HostCommandsTest() : runtime_(1) {
    CommandTable table;
    commands::add_host_commands(table, host_);
    dispatcher_ = std::make_unique<Dispatcher>(std::move(table), runtime_.executor());
    state_ = std::make_shared<StateRegistry>();
    auto start = std::make_shared<AppStartTime>();
    start->seconds = 1765950000;
    state_->manage(start);
    state_->manage(std::make_shared<DebugMode>(DebugMode{true}));
  }

  RecordingReply::Answer call(const std::string& name, Json args = Json::object(),
                              std::shared_ptr<StateRegistry> state = nullptr) {
    auto reply = std::make_shared<RecordingReply>();
    CallContext context{"main", state ? state : state_, nullptr};
    EXPECT_TRUE(dispatcher_->dispatch(Invocation{name, std::move(args), context, reply}));
    auto answer = reply->now();
    EXPECT_TRUE(answer.has_value()) << name << " is inline and answers before dispatch returns";
    return answer.value_or(RecordingReply::Answer{false, nullptr});
  }

  Runtime runtime_;
  std::shared_ptr<FixedHost> host_ = std::make_shared<FixedHost>();
  std::unique_ptr<Dispatcher> dispatcher_;
  std::shared_ptr<StateRegistry> state_;
};

TEST_F(HostCommandsTest, AnswersFromTheHostAndTheManagedState) {
  EXPECT_EQ(dump_json(call("get_machine_id").value), R"("0a1b2c3d-0000-1111-2222-333344445555")");
  EXPECT_EQ(call("get_online_status").value, true);
  EXPECT_EQ(dump_json(call("get_network_interfaces").value),
            R"([{"index":"1","name":"lo","interface_type":"Loopback","mac_address":"00:00:00:00:00:00",)"
            R"("ipv4":"127.0.0.1","ipv6":"::1","gateway":"0.0.0.0","is_default":true}])");
  EXPECT_EQ(call("get_app_start_time").value, 1765950000u);
  EXPECT_EQ(call("get_debug_mode").value, true);
  auto hidden = call("hide_window_controls", Json{{"label", "main"}});
  EXPECT_TRUE(hidden.ok);
  EXPECT_TRUE(hidden.value.is_null());
}

TEST_F(HostCommandsTest, AMachineIdFailureRejectsWithItsText) {
  host_->fail = true;
  auto answer = call("get_machine_id");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "No such file or directory (os error 2)");
}

TEST_F(HostCommandsTest, StateThatWasNeverRegisteredRejectsNamingTheCommand) {
  auto answer = call("get_debug_mode", Json::object(), std::make_shared<StateRegistry>());
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.value.get<std::string>().find("`get_debug_mode`"), std::string::npos);
}

TEST(StateRegistry, RegisteringATypeTwiceStopsTheProcess) {
  EXPECT_DEATH(
      {
        StateRegistry registry;
        registry.manage(std::make_shared<DebugMode>());
        registry.manage(std::make_shared<DebugMode>());
      },
      "already being managed");
}

}  // namespace
}  // namespace tessavo::app
