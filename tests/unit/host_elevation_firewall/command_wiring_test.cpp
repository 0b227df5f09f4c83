// The commands pass their arguments to the host layer and its answers back, and reject bad
// arguments before anything in the host is touched.
#include "tests/unit/host_elevation_firewall/dispatch_fixture.hpp"

namespace tessavo::commands {
namespace {

class RecordingFirewall final : public host::Firewall {
 public:
  std::vector<std::string> calls;
  Result<bool> enabled = make_error("Failed to get current profile: Error { code: HRESULT(0x80004005) }");

  Result<bool> is_enabled() override {
    calls.push_back("is_enabled");
    return enabled;
  }
  host::FirewallAppStatus check_app() override {
    calls.push_back("check_app");
    return {false, "", "Failed to get executable path: gone (os error 2)"};
  }
  host::FirewallAppStatus check_port(std::uint16_t port) override {
    calls.push_back("check_port " + std::to_string(port));
    return {true, host::port_label(port), std::nullopt};
  }
  Result<host::FirewallAppStatus> add_rule_for_app() override {
    calls.push_back("add_rule_for_app");
    return make_error("Failed to add firewall rule: Error { code: HRESULT(0x80070005) }");
  }
  Result<host::FirewallAppStatus> add_rule_for_port(std::uint16_t port) override {
    calls.push_back("add_rule_for_port " + std::to_string(port));
    return host::FirewallAppStatus{true, host::port_label(port), std::nullopt};
  }
};

class StubbornElevation final : public host::Elevation {
 public:
  host::ElevationStatus check_elevated() override { return {true, "windows"}; }
  Status elevate_process() override { return make_error(std::string(host::kAlreadyElevated)); }
  Status restart_as_admin() override {
    return make_error("Failed to restart as administrator: denied (os error 5)");
  }
};

class CommandWiring : public ::testing::Test {
 protected:
  std::shared_ptr<RecordingFirewall> firewall = std::make_shared<RecordingFirewall>();
  testing::DispatchFixture fixture{std::make_shared<StubbornElevation>(), firewall};
};

TEST_F(CommandWiring, AnswersAndErrorsPassThrough) {
  EXPECT_EQ(fixture.call("check_elevated").value.dump(), R"({"is_elevated":true,"platform":"windows"})");
  auto elevate = fixture.call("elevate_process");
  EXPECT_FALSE(elevate.ok);
  EXPECT_EQ(elevate.value, "Already running as administrator");
  EXPECT_EQ(fixture.call("restart_as_admin").value,
            "Failed to restart as administrator: denied (os error 5)");

  auto enabled = fixture.call("is_firewall_enabled");
  EXPECT_FALSE(enabled.ok);
  EXPECT_EQ(enabled.value, "Failed to get current profile: Error { code: HRESULT(0x80004005) }");
  firewall->enabled = true;
  EXPECT_EQ(fixture.call("is_firewall_enabled").value, Json(true));

  auto app = fixture.call("check_firewall_app_status");
  EXPECT_TRUE(app.ok);
  EXPECT_EQ(
      app.value.dump(),
      R"j({"is_allowed":false,"app_path":"","error":"Failed to get executable path: gone (os error 2)"})j");
  EXPECT_FALSE(fixture.call("add_firewall_rule_for_app").ok);
  EXPECT_EQ(fixture.call("add_firewall_rule_for_port", Json{{"port", 65535}}).value.dump(),
            R"({"is_allowed":true,"app_path":"Port 65535","error":null})");
  EXPECT_EQ(fixture.call("check_port_firewall_status", Json{{"port", 8080}}).value.dump(),
            R"({"is_allowed":true,"app_path":"Port 8080","error":null})");
  EXPECT_EQ(firewall->calls,
            (std::vector<std::string>{"is_enabled", "is_enabled", "check_app", "add_rule_for_app",
                                      "add_rule_for_port 65535", "check_port 8080"}));
}

TEST_F(CommandWiring, BadPortsAreRejectedBeforeTheFirewallIsTouched) {
  const std::vector<Json> bad = {Json(70000), Json(-1), Json(80.5), Json("80"), Json(nullptr), Json(true)};
  for (const char* command : {"add_firewall_rule_for_port", "check_port_firewall_status"}) {
    for (const auto& port : bad) {
      auto answer = fixture.call(command, Json{{"port", port}});
      EXPECT_FALSE(answer.ok) << command << " " << port.dump();
      ASSERT_TRUE(answer.value.is_string());
      EXPECT_EQ(answer.value.get<std::string>().rfind(
                    std::string("invalid args `port` for command `") + command + "`", 0),
                0u)
          << answer.value.dump();
    }
    auto missing = fixture.call(command, Json::object());
    EXPECT_FALSE(missing.ok);
  }
  EXPECT_TRUE(firewall->calls.empty());
}

}  // namespace
}  // namespace tessavo::commands
