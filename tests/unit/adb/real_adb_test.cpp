// get_adb_devices with Debian's adb client against the fake adb server: run inside a private network
// namespace of the test's own (see CMakeLists.txt), so a client that misses the fake can reach nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/runtime.hpp"
#include "src/commands/adb_commands.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/precondition.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScenario = R"({
  "devices": [
    {"serial": "R58M12ABCDE", "state": "device", "transport_id": 3, "usb": "1-1",
     "product": "a52qxx", "model": "SM_A525F", "device": "a52q"},
    {"serial": "emulator-5554", "state": "unauthorized", "transport_id": 4},
    {"serial": "192.168.1.20:5555", "state": "offline", "transport_id": 5}],
  "extra_device_lines": ["adb-R58M-abc._adb-tls-connect._tcp device product:a52qxx model:SM_A525F device:a52q transport_id:6"]
})";

TEST(RealAdbClient, ListsTheFakeServersDevices) {
  REQUIRE_PRECONDITION(std::system("command -v adb >/dev/null 2>&1") == 0
                           ? std::nullopt
                           : std::optional<std::string>("Debian's adb client is not installed"));
  tessavo::testing::TempDir folder;
  const fs::path scenario = folder.write("scenario.json", kScenario);
  const std::string fake =
      std::string(std::getenv("TESSAVO_SOURCE_DIR")) + "/tests/fakes/adb_server/fake_adb_server.py";
  tessavo::testing::ChildProcess server({"python3", fake, "--scenario", scenario.string()});
  auto listening = server.read_line(std::chrono::seconds(10));
  ASSERT_TRUE(listening && listening->starts_with("listening 127.0.0.1:")) << listening.value_or("(nothing)");
  const std::string port = listening->substr(listening->rfind(':') + 1);
  // Our command runs the adb found on PATH (nothing is beside the test); a HOME that does not exist
  // keeps a stray client from starting a real server.
  ::setenv("ANDROID_ADB_SERVER_PORT", port.c_str(), 1);
  ::setenv("HOME", (folder.path() / "no-home").c_str(), 1);

  Runtime runtime(1);
  app::CommandTable table;
  AdbCommandOptions options;
  const fs::path exe = folder.path() / "zorv";
  options.executable_path = [exe] { return Result<fs::path>(exe); };
  add_adb_commands(table, options);
  app::Dispatcher dispatcher(std::move(table), runtime.executor());
  auto reply = std::make_shared<app::testing::RecordingReply>();
  ASSERT_TRUE(dispatcher.dispatch(
      app::Invocation{"get_adb_devices", Json::object(), {"main", nullptr, nullptr}, reply}));
  auto answer = reply->wait(std::chrono::seconds(30));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->ok) << answer->value;
  EXPECT_EQ(
      dump_json(answer->value),
      R"([{"serial":"R58M12ABCDE","state":"device","product":"a52qxx","model":"SM_A525F","device":"a52q","transport_id":"3"},)"
      R"({"serial":"emulator-5554","state":"unauthorized","product":null,"model":null,"device":null,"transport_id":"4"},)"
      R"({"serial":"192.168.1.20:5555","state":"offline","product":null,"model":null,"device":null,"transport_id":"5"},)"
      R"({"serial":"adb-R58M-abc._adb-tls-connect._tcp","state":"device","product":"a52qxx","model":"SM_A525F","device":"a52q","transport_id":"6"}])");
}

}  // namespace
}  // namespace tessavo::commands
