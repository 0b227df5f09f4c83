#pragma once
// The web view commands through the real dispatcher against the fake device, whose tunnel runs over a
// TUN device in a network namespace of this test process's own; without root or /dev/net/tun the
// tests skip (and fail under CI).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.hpp"
#include "src/app/dispatcher.hpp"
#include "src/commands/ios_webinspector_commands.hpp"
#include "tests/fakes/ios_device/fake_ios_device.hpp"
#include "tests/support/precondition.hpp"
#include "tests/support/private_network.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::ios::webinspector::testing {

inline constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";
inline constexpr const char* kShim = "com.apple.webinspector.shim.remote";

struct Answer {
  bool ok = false;
  Json value;
};

// The failure lines bridges report, collected across their threads.
class ReportLog {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  // The first line, waiting for it up to `limit`; empty when none came.
  std::string first(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, limit, [this] { return !lines_.empty(); });
    return lines_.empty() ? std::string() : lines_.front();
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }
  // The lines once there are `count` of them, or as many as came within `limit`.
  std::vector<std::string> await_lines(std::size_t count,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, limit, [this, count] { return lines_.size() >= count; });
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// One device with the given "inspector" member (and faults, when given).
inline std::string device_with(const std::string& inspector, const std::string& faults = "{}") {
  return std::string(R"({"devices": [{"udid": ")") + kUdid +
         R"(", "device_id": 1, "values": {"ProductVersion": "17.5"}, "faults": )" + faults +
         R"(, "inspector": )" + inspector + "}]}";
}

class WebviewDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRECONDITION(::tessavo::testing::tun_missing());
    REQUIRE_PRECONDITION(::tessavo::testing::enter_private_network());
    // Made only now: threads stay in the network namespace of the thread that made them.
    runtime_.emplace(2);
  }

  void start_fake(const std::string& scenario_json) {
    fake_.reset();
    auto parsed = parse_json(scenario_json);
    ASSERT_TRUE(parsed.ok()) << scenario_json;
    auto scenario = fakes::read_fake_scenario(parsed.value());
    ASSERT_TRUE(scenario.ok()) << scenario.error();
    fake_ = std::make_unique<fakes::FakeIosDevice>(std::move(scenario).value());
  }

  // Short waits keep the silent cases quick; the device's own steps get the product's limits.
  commands::IosWebInspectorCommandOptions options() {
    commands::IosWebInspectorCommandOptions options;
    DeviceClientOptions device;
    device.address =
        MuxAddress{boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), fake_->port())};
    options.listing.connect.device = device;
    options.listing.frame_timeout = std::chrono::milliseconds(1000);
    options.bridge.connect.device = device;
    options.bridge.frame_timeout = std::chrono::milliseconds(1000);
    options.bridge.accept_timeout = std::chrono::milliseconds(10'000);
    options.bridge.report = [log = reports_](const std::string& line) { log->add(line); };
    return options;
  }

  Answer call(const std::string& name, Json args) { return call_with(options(), name, std::move(args)); }

  Answer call_with(commands::IosWebInspectorCommandOptions options, const std::string& name, Json args) {
    app::CommandTable table;
    commands::add_ios_webinspector_commands(table, std::move(options));
    app::Dispatcher dispatcher(std::move(table), runtime_->executor());
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(
        dispatcher.dispatch(app::Invocation{name, std::move(args), {"main", nullptr, nullptr}, reply}));
    auto answer = reply->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer.has_value()) << name << " did not answer";
    if (!answer) return {};
    return {answer->ok, answer->value};
  }

  // What the Web Inspector shim received, "selector detail" per message after the check-in.
  std::vector<fakes::FakeRequest> shim_messages() const {
    std::vector<fakes::FakeRequest> out;
    for (const auto& request : fake_->requests()) {
      if (request.channel == kShim && request.request.rfind("_rpc_", 0) == 0) out.push_back(request);
    }
    return out;
  }

  std::optional<Runtime> runtime_;
  std::unique_ptr<fakes::FakeIosDevice> fake_;
  std::shared_ptr<ReportLog> reports_ = std::make_shared<ReportLog>();
};

}  // namespace tessavo::ios::webinspector::testing
