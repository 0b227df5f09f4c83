#pragma once
// The iOS commands through the real dispatcher and runtime, against the fake device on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/runtime.hpp"
#include "src/app/dispatcher.hpp"
#include "src/commands/ios_commands.hpp"
#include "tests/fakes/ios_device/fake_ios_device.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::commands::testing {

struct Answer {
  bool ok = false;
  Json value;
};

inline fakes::FakeScenario scenario_of(const std::string& json) {
  auto parsed = parse_json(json);
  EXPECT_TRUE(parsed.ok()) << json;
  auto scenario = fakes::read_fake_scenario(parsed.ok() ? parsed.value() : Json::object());
  EXPECT_TRUE(scenario.ok()) << (scenario.ok() ? "" : scenario.error());
  return scenario.ok() ? std::move(scenario).value() : fakes::FakeScenario{};
}

inline ios::MuxAddress tcp_address(std::uint16_t port) {
  return ios::MuxAddress{boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), port)};
}

class IosCommands : public ::testing::Test {
 protected:
  // A short step deadline keeps the stall cases quick; real devices get ten seconds.
  static constexpr std::chrono::milliseconds kStep{400};

  void start_fake(const std::string& scenario_json) {
    fake_ = std::make_unique<fakes::FakeIosDevice>(scenario_of(scenario_json));
  }

  ios::DeviceClientOptions fake_options() const {
    ios::DeviceClientOptions options;
    options.address = tcp_address(fake_->port());
    options.step_timeout = kStep;
    return options;
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    return call_with(fake_options(), name, args);
  }

  Answer call_with(ios::DeviceClientOptions options, const std::string& name, Json args = Json::object()) {
    app::CommandTable table;
    add_ios_commands(table, std::move(options));
    app::Dispatcher dispatcher(std::move(table), runtime_.executor());
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(
        dispatcher.dispatch(app::Invocation{name, std::move(args), {"main", nullptr, nullptr}, reply}));
    auto answer = reply->wait(std::chrono::seconds(15));
    EXPECT_TRUE(answer.has_value()) << name << " did not answer";
    if (!answer) return {};
    return {answer->ok, answer->value};
  }

  // The error text of a call that must fail.
  std::string error_of(const std::string& name, Json args = Json::object()) {
    Answer answer = call(name, std::move(args));
    EXPECT_FALSE(answer.ok) << dump_json(answer.value);
    return answer.value.is_string() ? answer.value.get<std::string>() : dump_json(answer.value);
  }

  Runtime runtime_{2};
  std::unique_ptr<fakes::FakeIosDevice> fake_;
};

}  // namespace tessavo::commands::testing
