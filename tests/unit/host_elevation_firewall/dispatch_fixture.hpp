#pragma once
// Dispatches inline calls of the elevation and firewall commands and returns their answers.
#include <gtest/gtest.h>

#include "common/runtime.hpp"
#include "src/app/dispatcher.hpp"
#include "src/commands/elevation_commands.hpp"
#include "src/commands/firewall_commands.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::commands::testing {

struct Answer {
  bool ok;
  Json value;
};

class DispatchFixture {
 public:
  DispatchFixture(std::shared_ptr<host::Elevation> elevation, std::shared_ptr<host::Firewall> firewall)
      : runtime_(1) {
    app::CommandTable table;
    add_elevation_commands(table, std::move(elevation));
    add_firewall_commands(table, std::move(firewall));
    dispatcher_ = std::make_unique<app::Dispatcher>(std::move(table), runtime_.executor());
  }

  // Every one of these commands is inline: the answer is there when dispatch returns.
  Answer call(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(
        dispatcher_->dispatch(app::Invocation{name, std::move(args), {"main", nullptr, nullptr}, reply}))
        << name;
    auto answer = reply->now();
    EXPECT_TRUE(answer.has_value()) << name << " did not answer before dispatch returned";
    if (!answer) return {false, nullptr};
    return {answer->ok, answer->value};
  }

 private:
  Runtime runtime_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
};

}  // namespace tessavo::commands::testing
