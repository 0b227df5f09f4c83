// Service status and device listing through the multiplexer, and where the multiplexer is found.
#include <cstdlib>

#include "tests/support/temp_dir.hpp"
#include "tests/unit/ios_commands/ios_fixture.hpp"

namespace tessavo::commands::testing {
namespace {

// What the program tells a Linux user whose multiplexer cannot be reached.
constexpr const char* kLinuxInstallHint =
    "usbmuxd is required to talk to iPhones and iPads on Linux. It is not running: install it "
    "(sudo apt install usbmuxd), then plug the device in over USB, which starts it.";

constexpr const char* kListing = R"({"devices": [
  {"udid": "00008110-000A1B2C3D4E5F60", "device_id": 1, "connection": "USB",
   "values": {"DeviceName": "Ada's iPhone", "ProductType": "iPhone15,2", "ProductVersion": "17.5", "DeviceClass": "iPhone"}},
  {"udid": "00008030-0011223344556677", "device_id": 2, "connection": "Network", "network_address": "192.168.1.20",
   "paired": false,
   "values": {"DeviceName": "Lab iPad", "ProductType": "iPad13,4", "ProductVersion": "16.7.2", "DeviceClass": "iPad"}},
  {"udid": "00008101-AAAA", "device_id": 3, "connection": "USB", "faults": {"lockdown_connect": "refused"},
   "values": {"DeviceName": "Locked away"}},
  {"udid": "00008101-BBBB", "device_id": 4, "connection": "Network", "network_address": "fe80::1:2",
   "values": {"DeviceName": 7, "ProductType": "iPhone12,1", "ProductVersion": "15.8", "DeviceClass": "iPhone"}},
  {"udid": "00008110-000A1B2C3D4E5F60", "device_id": 5, "connection": "Bluetooth",
   "values": {"DeviceName": "Ada's iPhone", "ProductType": "iPhone15,2", "ProductVersion": "17.5", "DeviceClass": "iPhone"}},
  {"udid": "00008101-CCCC", "device_id": 6, "connection": "USB", "faults": {"expanding_answer": "lockdown"},
   "values": {"DeviceName": "Shared levels", "ProductType": "iPhone14,5", "ProductVersion": "16.1", "DeviceClass": "iPhone"}}
]})";

TEST_F(IosCommands, ListsEveryRecordInTheMultiplexersOrder) {
  start_fake(kListing);
  Answer answer = call("ios_list_devices");
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  EXPECT_EQ(
      dump_json(answer.value),
      R"([{"udid":"00008110-000A1B2C3D4E5F60","device_id":1,"transport":{"kind":"usb"},"paired":true,)"
      R"("name":"Ada's iPhone","product_type":"iPhone15,2","product_version":"17.5","class":"iPhone"},)"
      R"({"udid":"00008030-0011223344556677","device_id":2,"transport":{"kind":"network","address":"192.168.1.20"},)"
      R"("paired":false,"name":"Lab iPad","product_type":"iPad13,4","product_version":"16.7.2","class":"iPad"},)"
      R"({"udid":"00008101-AAAA","device_id":3,"transport":{"kind":"usb"},"paired":true,)"
      R"("name":null,"product_type":null,"product_version":null,"class":null},)"
      R"({"udid":"00008101-BBBB","device_id":4,"transport":{"kind":"network","address":"fe80::1:2"},"paired":true,)"
      R"("name":null,"product_type":"iPhone12,1","product_version":"15.8","class":"iPhone"},)"
      R"({"udid":"00008110-000A1B2C3D4E5F60","device_id":5,"transport":{"kind":"unknown","description":"Bluetooth"},)"
      R"("paired":true,"name":"Ada's iPhone","product_type":"iPhone15,2","product_version":"17.5","class":"iPhone"},)"
      // A lockdown answer that would expand to 2^24 objects is unreadable like any other.
      R"({"udid":"00008101-CCCC","device_id":6,"transport":{"kind":"usb"},"paired":true,)"
      R"("name":null,"product_type":null,"product_version":null,"class":null}])");
  // Listing asks lockdown once per device, without a session, under this client's label.
  for (const auto& request : fake_->requests()) {
    if (request.channel != "lockdown") continue;
    EXPECT_EQ(request.request, "GetValue");
    EXPECT_EQ(request.detail, "");
    EXPECT_EQ(request.label, "vqz-ios-connect");
  }
}

TEST_F(IosCommands, NoDeviceIsAnEmptyList) {
  start_fake(R"({"devices": []})");
  Answer answer = call("ios_list_devices");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, Json::array());
}

TEST_F(IosCommands, AMultiplexerThatFailsIsUnreachable) {
  const std::string remedy =
      ").\nOn Windows this is Apple Mobile Device Service, installed with the Apple Devices app or iTunes. "
      "Install it, "
      "then make sure the service is running.";
  struct Case {
    const char* fault;
    std::string cause;
  };
  const Case cases[] = {
      {"stall", "device socket io failed"},
      {"oversized_length", "multiplexer message length out of range"},
      {"error", "unexpected response from device: missing DeviceList in ListDevices response"},
  };
  for (const Case& c : cases) {
    start_fake(std::string(R"({"devices": [], "mux_faults": {"list_devices": ")") + c.fault + "\"}}");
    EXPECT_EQ(error_of("ios_list_devices"), "could not reach usbmuxd (" + c.cause + remedy) << c.fault;
    // Without a udid the same failure is the selection's.
    EXPECT_EQ(error_of("ios_list_apps"), "could not reach usbmuxd (" + c.cause + remedy) << c.fault;
  }
}

TEST_F(IosCommands, NothingListening) {
  start_fake(R"({"devices": []})");
  const std::uint16_t closed_port = fake_->port();
  fake_.reset();
  ios::DeviceClientOptions options;
  options.address = tcp_address(closed_port);
  Answer status = call_with(options, "ios_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(dump_json(status.value), R"({"usbmuxd_ready":false,"remedy":")" + std::string(kLinuxInstallHint) +
                                         R"(","installable":true})");
  for (const char* command :
       {"ios_list_devices", "ios_list_apps", "ios_list_profiles", "ios_list_config_profiles"}) {
    Answer answer = call_with(options, command, Json{{"udid", "00008110"}});
    ASSERT_FALSE(answer.ok) << command;
    EXPECT_TRUE(
        answer.value.get<std::string>().starts_with("could not reach usbmuxd (device socket io failed).\n"))
        << command << ": " << answer.value;
  }
}

TEST_F(IosCommands, StatusIsReadyForAnyListener) {
  start_fake(R"({"devices": []})");
  Answer status = call("ios_status");
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(dump_json(status.value), R"({"usbmuxd_ready":true,"remedy":null,"installable":false})");
  // The check only connects: the multiplexer is asked nothing.
  EXPECT_TRUE(fake_->requests().empty());
}

TEST_F(IosCommands, TheUnixSocketOfTheSystemMultiplexer) {
  tessavo::testing::TempDir folder;
  const std::string path = (folder.path() / "usbmuxd").string();
  fake_ = std::make_unique<fakes::FakeIosDevice>(scenario_of(kListing), path);
  ios::DeviceClientOptions options;
  options.address = ios::MuxAddress{path};
  options.step_timeout = kStep;
  EXPECT_EQ(call_with(options, "ios_status").value["usbmuxd_ready"], true);
  Answer listed = call_with(options, "ios_list_devices");
  ASSERT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value.size(), 6u);
  EXPECT_EQ(listed.value[0]["name"], "Ada's iPhone");
}

// The environment variable is read at each command; a value that is not an IP socket address is ignored.
TEST_F(IosCommands, EnvironmentAddressIsReadAtEachCall) {
  start_fake(kListing);
  ios::DeviceClientOptions from_environment;
  from_environment.step_timeout = kStep;
  const std::string port = std::to_string(fake_->port());

  ::setenv("USBMUXD_SOCKET_ADDRESS", ("127.0.0.1:" + port).c_str(), 1);
  Answer listed = call_with(from_environment, "ios_list_devices");
  EXPECT_TRUE(listed.ok) << listed.value;
  EXPECT_EQ(listed.value.size(), 6u);

  const std::size_t seen = fake_->requests().size();
  ::setenv("USBMUXD_SOCKET_ADDRESS", ("localhost:" + port).c_str(), 1);
  call_with(from_environment, "ios_list_devices");
  EXPECT_EQ(fake_->requests().size(), seen);
  ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

}  // namespace
}  // namespace tessavo::commands::testing
