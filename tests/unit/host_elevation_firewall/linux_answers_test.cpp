// What the elevation and firewall commands answer on Linux, through the dispatcher.
#include <limits.h>
#include <unistd.h>

#include "tests/unit/host_elevation_firewall/dispatch_fixture.hpp"

namespace tessavo::commands {
namespace {

std::string self_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

class LinuxAnswers : public ::testing::Test {
 protected:
  testing::DispatchFixture fixture{host::make_platform_elevation(), host::make_platform_firewall()};
};

TEST_F(LinuxAnswers, QueriesReportTheLinuxState) {
  struct Row {
    std::string command;
    Json args;
    Json expected;
  };
  const std::vector<Row> rows = {
      {"check_elevated", Json::object(),
       Json::parse(::geteuid() == 0 ? R"({"is_elevated":true,"platform":"linux"})"
                                    : R"({"is_elevated":false,"platform":"linux"})")},
      {"is_firewall_enabled", Json::object(), false},
      {"check_firewall_app_status", Json::object(),
       Json{{"is_allowed", false}, {"app_path", self_path()}, {"error", nullptr}}},
      {"check_port_firewall_status", Json{{"port", 7777}},
       Json{{"is_allowed", false}, {"app_path", "Port 7777"}, {"error", nullptr}}},
      {"check_port_firewall_status", Json{{"port", 0}, {"x", 1}},
       Json{{"is_allowed", false}, {"app_path", "Port 0"}, {"error", nullptr}}},
  };
  for (const auto& row : rows) {
    auto answer = fixture.call(row.command, row.args);
    EXPECT_TRUE(answer.ok) << row.command;
    // Member order matters to the front end: compare the serialised text.
    EXPECT_EQ(answer.value.dump(), row.expected.dump()) << row.command;
  }
}

TEST_F(LinuxAnswers, ChangesAreRejectedAsUnsupported) {
  struct Row {
    std::string command;
    Json args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"elevate_process", Json::object(), "Restarting as administrator is not supported on this platform"},
      {"restart_as_admin", Json::object(), "Restarting as administrator is not supported on this platform"},
      {"add_firewall_rule_for_app", Json::object(),
       "Windows Firewall rules are not supported on this platform"},
      {"add_firewall_rule_for_port", Json{{"port", 7777}},
       "Windows Firewall rules are not supported on this platform"},
  };
  for (const auto& row : rows) {
    auto answer = fixture.call(row.command, row.args);
    EXPECT_FALSE(answer.ok) << row.command;
    EXPECT_EQ(answer.value, Json(row.message)) << row.command;
  }
}

}  // namespace
}  // namespace tessavo::commands
