// Calls held by a device that never answers wait on the blocking pool, not on the runtime's task
// threads: with more of them than there are task threads, all of them reach the device at once and
// other commands, quick or blocking, still answer while they are held.
#include <sys/stat.h>

#include "src/commands/adb_commands.hpp"
#include "src/commands/ios_webinspector_commands.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/ios_commands/ios_fixture.hpp"

namespace tessavo::commands::testing {
namespace {

namespace fs = std::filesystem;
using app::testing::RecordingReply;

constexpr const char* kSilentPhone = "00008110-000A1B2C3D4E5F60";
constexpr std::size_t kTaskThreads = 2;
constexpr std::size_t kHeldCalls = kTaskThreads + 2;
// The held calls' own limit. Everything asserted while they are held happens well before it, so
// that a call answered in that time was not waiting for one of them to give up.
constexpr std::chrono::seconds kHeldStep{20};
constexpr std::chrono::seconds kWellBeforeTheHeldStep{6};

class HeldDeviceCalls : public ::testing::Test {
 protected:
  HeldDeviceCalls() {
    fake_ = std::make_unique<fakes::FakeIosDevice>(
        scenario_of(std::string(R"({"devices": [{"udid": ")") + kSilentPhone +
                    R"(", "device_id": 1, "faults": {"stall": "connect"}}]})"));
    ios::DeviceClientOptions device;
    device.address = tcp_address(fake_->port());
    device.step_timeout = kHeldStep;

    app::CommandTable table;
    IosWebInspectorCommandOptions web_views;
    web_views.listing.connect.device = device;
    web_views.blocking = runtime_.blocking_executor();
    add_ios_webinspector_commands(table, std::move(web_views));
    add_ios_commands(table, device);
    AdbCommandOptions adb;
    fs::path exe = folder_.path() / "zorv";
    adb.executable_path = [exe] { return Result<fs::path>(exe); };
    adb.blocking = runtime_.blocking_executor();
    add_adb_commands(table, std::move(adb));
    dispatcher_.emplace(std::move(table), runtime_.executor());

    const fs::path stand_in =
        folder_.write("binaries/sidecar/adb",
                      "#!/bin/sh\necho 'List of devices attached'\necho 'R58M device model:Pixel_7'\n");
    ::chmod(stand_in.c_str(), 0755);
  }

  ~HeldDeviceCalls() override {
    // The device going away ends the held calls; the runtime waits for them.
    fake_.reset();
    runtime_.shutdown();
  }

  std::shared_ptr<RecordingReply> dispatch(const std::string& name, Json args = Json::object()) {
    auto reply = std::make_shared<RecordingReply>();
    EXPECT_TRUE(
        dispatcher_->dispatch(app::Invocation{name, std::move(args), {"main", nullptr, nullptr}, reply}));
    return reply;
  }

  std::size_t connects_seen() const {
    std::size_t count = 0;
    for (const auto& request : fake_->requests())
      count += request.channel == "mux" && request.request == "Connect";
    return count;
  }

  tessavo::testing::TempDir folder_;
  Runtime runtime_{kTaskThreads};
  std::unique_ptr<fakes::FakeIosDevice> fake_;
  std::optional<app::Dispatcher> dispatcher_;
};

TEST_F(HeldDeviceCalls, LeaveOtherTaskCommandsAnswering) {
  std::vector<std::shared_ptr<RecordingReply>> held;
  for (std::size_t k = 0; k < kHeldCalls; ++k)
    held.push_back(dispatch("ios_webviews", Json{{"udid", kSilentPhone}}));

  // None waits for another to let go of a thread: all of them are at the device together.
  const auto until = std::chrono::steady_clock::now() + kWellBeforeTheHeldStep;
  while (connects_seen() < kHeldCalls && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(connects_seen(), kHeldCalls);

  // The answer, or one member of it where the rest depends on the host.
  struct Case {
    const char* command;
    const char* member;
    Json expected;
  };
  const Case cases[] = {
      {"ios_status", "usbmuxd_ready", true},
      {"get_adb_devices", nullptr,
       Json::array({Json{{"serial", "R58M"},
                         {"state", "device"},
                         {"product", nullptr},
                         {"model", "Pixel_7"},
                         {"device", nullptr},
                         {"transport_id", nullptr}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto answer = dispatch(c.command)->wait(kWellBeforeTheHeldStep);
    ASSERT_TRUE(answer) << "waited behind the held calls";
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(c.member ? answer->value[c.member] : answer->value, c.expected) << dump_json(answer->value);
  }
  for (const auto& call : held)
    EXPECT_FALSE(call->now()) << "a held call ended: " << dump_json(call->now()->value);

  // Once the device is gone they all end, each with its own answer.
  fake_.reset();
  for (const auto& call : held) {
    auto answer = call->wait(kWellBeforeTheHeldStep);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
  }
}

}  // namespace
}  // namespace tessavo::commands::testing
