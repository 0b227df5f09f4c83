// get_adb_devices and verify_sidecar_integrity through the dispatcher, with adb stand-ins written by
// the test for the paths that a real adb cannot be made to take (a failing adb, none at all).
#include "src/commands/adb_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "common/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::commands {
namespace {

namespace fs = std::filesystem;

struct Answer {
  bool ok = false;
  Json value;
};

class AdbCommands : public ::testing::Test {
 protected:
  Answer call(const std::string& name, std::function<Result<fs::path>()> executable) {
    app::CommandTable table;
    AdbCommandOptions options;
    options.executable_path = std::move(executable);
    options.blocking = runtime_.blocking_executor();
    add_adb_commands(table, std::move(options));
    app::Dispatcher dispatcher(std::move(table), runtime_.executor());
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(
        dispatcher.dispatch(app::Invocation{name, Json::object(), {"main", nullptr, nullptr}, reply}));
    auto answer = reply->wait(std::chrono::seconds(20));
    EXPECT_TRUE(answer.has_value());
    return answer ? Answer{answer->ok, answer->value} : Answer{};
  }

  // An executable script at `relative` inside the program's folder.
  void script(const fs::path& relative, const std::string& body) {
    fs::path path = folder_.write(relative, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
  }

  std::function<Result<fs::path>()> program() const {
    fs::path exe = folder_.path() / "zorv";
    return [exe] { return Result<fs::path>(exe); };
  }

  Runtime runtime_{1};
  tessavo::testing::TempDir folder_;
};

TEST_F(AdbCommands, DevicesFromTheSidecarInItsPlaceWithMdnsOff) {
  script("binaries/sidecar/adb",
         "[ \"$1 $2\" = \"devices -l\" ] || exit 9\n"
         "echo 'List of devices attached'\necho \"R58M device model:Pixel_7 transport_id:$ADB_MDNS\"\necho");
  script("adb", "exit 7");  // the sidecar folder comes first
  Answer answer = call("get_adb_devices", program());
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(
      dump_json(answer.value),
      R"([{"serial":"R58M","state":"device","product":null,"model":"Pixel_7","device":null,"transport_id":"0"}])");
  EXPECT_EQ(call("verify_sidecar_integrity", program()).value, "ok");
}

TEST_F(AdbCommands, FailuresNameTheirCause) {
  script("adb", "printf 'error: protocol fault\\n' >&2\nexit 1");
  EXPECT_EQ(call("get_adb_devices", program()).value, "ADB command failed: error: protocol fault\n");
  script("adb", "exit 1");
  EXPECT_EQ(call("get_adb_devices", program()).value, "ADB command failed: ");

  Answer no_path = call("get_adb_devices", [] { return Result<fs::path>(make_error("Permission denied")); });
  EXPECT_EQ(no_path.value, "Failed to get exe path: Permission denied");
  EXPECT_EQ(call("verify_sidecar_integrity", [] { return Result<fs::path>(make_error("Permission denied")); })
                .value,
            "Permission denied");
  EXPECT_EQ(call("get_adb_devices", [] { return Result<fs::path>(fs::path("zorv")); }).value,
            "Failed to get exe directory");
  EXPECT_EQ(call("verify_sidecar_integrity", [] { return Result<fs::path>(fs::path("zorv")); }).value,
            "Failed to get executable directory");
}

TEST_F(AdbCommands, NoAdbAnywhere) {
  const char* saved = std::getenv("PATH");
  const std::string old_path = saved ? saved : "";
  ::setenv("PATH", (folder_.path() / "empty").c_str(), 1);
  Answer devices = call("get_adb_devices", program());
  Answer verified = call("verify_sidecar_integrity", program());
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_FALSE(devices.ok);
  EXPECT_EQ(
      devices.value,
      "Failed to execute adb command: No such file or directory. Make sure ADB is installed and in PATH.");
  EXPECT_FALSE(verified.ok);
  EXPECT_EQ(verified.value,
            "ADB sidecar binary not found at: " + (folder_.path() / "binaries/sidecar/adb").string());
}

}  // namespace
}  // namespace tessavo::commands
