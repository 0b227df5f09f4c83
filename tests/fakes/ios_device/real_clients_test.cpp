// Debian's libimobiledevice tools, real clients of the multiplexer, lockdown, TLS and the installation
// proxy, talk to the fake: what they show is what a device with the scenario's contents would show.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/process.hpp"
#include "tests/fakes/ios_device/fake_ios_device.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::fakes {
namespace {

constexpr const char* kAlpha = "00008030-001A2B3C4D5E6F70";
constexpr const char* kBravo = "00008110-000E1D2C3B4A5968";

constexpr const char* kTwoDevices = R"({"devices": [
  {"udid": "00008030-001A2B3C4D5E6F70", "device_id": 1, "connection": "USB",
   "values": {"DeviceName": "Alpha's iPhone", "ProductType": "iPhone15,2", "ProductVersion": "17.5",
              "DeviceClass": "iPhone", "SerialNumber": "F2LALPHA0001"},
   "apps": {"com.example.zeta": {"CFBundleDisplayName": "Zeta", "CFBundleName": "alpha",
                                 "CFBundleShortVersionString": "1.2", "CFBundleVersion": "12"},
            "com.example.plain": {"CFBundleShortVersionString": "3.0", "CFBundleVersion": "30"}}},
  {"udid": "00008110-000E1D2C3B4A5968", "device_id": 2, "connection": "USB",
   "values": {"DeviceName": "Bravo iPad", "ProductType": "iPad13,4", "ProductVersion": "16.7.2",
              "DeviceClass": "iPad", "SerialNumber": "DMPBRAVO0002"},
   "generate_apps": 25}
]})";

FakeScenario two_devices() {
  return read_fake_scenario(parse_json(kTwoDevices).value()).value();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

bool has_request(const std::vector<FakeRequest>& log, const std::string& channel, const std::string& request,
                 const std::string& udid) {
  return std::any_of(log.begin(), log.end(), [&](const FakeRequest& r) {
    return r.channel == channel && r.request == request && r.udid == udid;
  });
}

class RealClientsTest : public ::testing::Test {
 protected:
  // The tool's run, with the multiplexer address pointing at the fake; fails the test when it cannot start.
  CapturedRun run(const FakeIosDevice& fake, const std::string& program,
                  const std::vector<std::string>& args) {
    RunOptions options;
    options.timeout = std::chrono::seconds(30);
    options.extra_env = {{"USBMUXD_SOCKET_ADDRESS", fake.address()}, {"HOME", home_.path().string()}};
    auto result = run_captured(program, args, options);
    if (!result) {
      ADD_FAILURE() << program << " could not be started (package libimobiledevice-utils / ideviceinstaller)";
      return {};
    }
    EXPECT_FALSE(result->timed_out) << program << " did not finish";
    return *result;
  }

  testing::TempDir home_;
};

TEST_F(RealClientsTest, IdeviceIdListsBothDevicesInOrder) {
  FakeIosDevice fake(two_devices());
  CapturedRun listed = run(fake, "idevice_id", {"-l"});
  EXPECT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_EQ(lines_of(listed.out), (std::vector<std::string>{kAlpha, kBravo}));
}

TEST_F(RealClientsTest, IdeviceinfoShowsOneValueAndAllValuesAfterItsSession) {
  FakeIosDevice fake(two_devices());
  CapturedRun name = run(fake, "ideviceinfo", {"-u", kAlpha, "-k", "DeviceName"});
  EXPECT_EQ(name.exit_code, 0) << name.err;
  EXPECT_EQ(name.out, "Alpha's iPhone\n");

  CapturedRun all = run(fake, "ideviceinfo", {"-u", kBravo});
  EXPECT_EQ(all.exit_code, 0) << all.err;
  auto lines = lines_of(all.out);
  for (const char* expected : {"DeviceName: Bravo iPad", "ProductVersion: 16.7.2", "DeviceClass: iPad",
                               // only shown inside a session, so the TLS session was set up
                               "SerialNumber: DMPBRAVO0002"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << " in\n" << all.out;
  }
  auto log = fake.requests();
  EXPECT_TRUE(has_request(log, "mux", "ReadPairRecord", kBravo));
  EXPECT_TRUE(has_request(log, "lockdown", "StartSession", kBravo));
}

TEST_F(RealClientsTest, IdeviceinstallerListsTheScenarioApps) {
  FakeIosDevice fake(two_devices());
  CapturedRun apps = run(fake, "ideviceinstaller", {"-u", kAlpha, "-l"});
  EXPECT_EQ(apps.exit_code, 0) << apps.err;
  auto lines = lines_of(apps.out);
  ASSERT_EQ(lines.size(), 3u) << apps.out;
  EXPECT_EQ(lines[1], "com.example.zeta, \"12\", \"Zeta\"");
  // Without a display name the tool shows the bundle id.
  EXPECT_EQ(lines[2], "com.example.plain, \"30\", \"com.example.plain\"");
  EXPECT_TRUE(has_request(fake.requests(), "com.apple.mobile.installation_proxy", "Browse", kAlpha));
}

TEST_F(RealClientsTest, IdeviceinstallerReadsEveryPageOfALongListing) {
  FakeIosDevice fake(two_devices());
  CapturedRun apps = run(fake, "ideviceinstaller", {"-u", kBravo, "-l"});
  EXPECT_EQ(apps.exit_code, 0) << apps.err;
  auto lines = lines_of(apps.out);
  ASSERT_EQ(lines.size(), 26u) << apps.out;
  EXPECT_EQ(lines[1], "com.example.generated00001, \"101\", \"Generated App 00001\"");
  EXPECT_EQ(lines[25], "com.example.generated00025, \"125\", \"Generated App 00025\"");
}

TEST_F(RealClientsTest, AnUnpairedDeviceShowsPublicValuesButRefusesASession) {
  auto scenario = two_devices();
  scenario.devices[0].paired = false;
  FakeIosDevice fake(std::move(scenario));
  CapturedRun plain = run(fake, "ideviceinfo", {"-s", "-u", kAlpha});
  EXPECT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_NE(plain.out.find("DeviceName: Alpha's iPhone\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("SerialNumber"), std::string::npos) << plain.out;

  CapturedRun session = run(fake, "ideviceinfo", {"-u", kAlpha});
  EXPECT_NE(session.exit_code, 0);
  EXPECT_NE(session.err.find("Pairing dialog response pending"), std::string::npos) << session.err;
}

TEST_F(RealClientsTest, ServesOnAUnixSocket) {
  FakeIosDevice fake(two_devices(), (home_.path() / "usbmuxd").string());
  EXPECT_EQ(fake.address(), "UNIX:" + (home_.path() / "usbmuxd").string());
  CapturedRun name = run(fake, "ideviceinfo", {"-u", kBravo, "-k", "ProductVersion"});
  EXPECT_EQ(name.exit_code, 0) << name.err;
  EXPECT_EQ(name.out, "16.7.2\n");
}

}  // namespace
}  // namespace tessavo::fakes
