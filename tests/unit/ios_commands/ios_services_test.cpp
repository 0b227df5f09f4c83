// Apps, provisioning profiles and configuration profiles from a device, every failure of the way
// there, and which device a command addresses.
#include <algorithm>

#include "tests/unit/ios_commands/ios_fixture.hpp"

namespace tessavo::commands::testing {
namespace {

constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";

std::string one_device(const std::string& members) {
  return std::string(R"({"devices": [{"udid": "00008110-000A1B2C3D4E5F60", "device_id": 1,)") +
         R"( "values": {"DeviceName": "Ada's iPhone", "ProductVersion": "17.5"},)" + members + "}]}";
}

constexpr const char* kApps = R"("apps": {
  "com.example.zeta": {"CFBundleDisplayName": "Zeta", "CFBundleName": "alpha", "CFBundleShortVersionString": "2.0",
                       "CFBundleVersion": "200", "Path": "/private/var/containers/Bundle/Application/Z/Zeta.app",
                       "Entitlements": {"get-task-allow": true}},
  "com.example.b": {"CFBundleShortVersionString": "1.0"},
  "com.example.alpha": {"CFBundleName": "Alpha", "Entitlements": {"get-task-allow": "true"}}})";

std::vector<std::string> names_of(const Json& apps) {
  std::vector<std::string> out;
  for (const Json& app : apps)
    out.push_back(app["name"].is_string() ? app["name"].get<std::string>()
                                          : app["bundle_id"].get<std::string>());
  return out;
}

TEST_F(IosCommands, AppsOfTheDeviceSortedByName) {
  start_fake(one_device(kApps));
  Answer answer = call("ios_list_apps", Json{{"udid", kUdid}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(names_of(answer.value), (std::vector<std::string>{"Alpha", "com.example.b", "Zeta"}));
  EXPECT_EQ(dump_json(answer.value[2]),
            R"({"bundle_id":"com.example.zeta","name":"Zeta","version":"2.0","build":"200",)"
            R"("path":"/private/var/containers/Bundle/Application/Z/Zeta.app","debuggable":true})");
  EXPECT_FALSE(answer.value[0]["debuggable"]);

  // The way in: pair record, lockdown version, the session, the device id, the service, its request.
  std::vector<std::string> steps;
  for (const auto& r : fake_->requests()) {
    if (r.channel == "lockdown") {
      EXPECT_EQ(r.label, "vqz-ios-connect");
    }
    if (r.request == "ListDevices" || r.request == "Connect") continue;
    steps.push_back(r.channel + ":" + r.request + (r.detail.empty() ? "" : ":" + r.detail));
  }
  EXPECT_EQ(steps,
            (std::vector<std::string>{"mux:ReadPairRecord", "lockdown:GetValue:ProductVersion",
                                      "lockdown:StartSession", "lockdown:GetValue:UniqueDeviceID",
                                      "lockdown:StartService:com.apple.mobile.installation_proxy",
                                      "mux:ReadPairRecord", "com.apple.mobile.installation_proxy:Lookup"}));
}

TEST_F(IosCommands, WhichDeviceACommandAddresses) {
  const std::string two = R"({"devices": [
    {"udid": "A1", "device_id": 1, "values": {"ProductVersion": "17.5"}, "apps": {"com.example.one": {}}},
    {"udid": "B2", "device_id": 2, "values": {"ProductVersion": "16.1"}, "apps": {"com.example.two": {}}},
    {"udid": "A1", "device_id": 3, "faults": {"lockdown_connect": "refused"}}]})";
  start_fake(two);
  struct Case {
    Json args;
    std::string outcome;  // the first bundle id, or the error
  };
  const Case cases[] = {
      {Json{{"udid", "B2"}}, "com.example.two"},
      {Json{{"udid", "A1"}}, "com.example.one"},  // the first record of a udid listed twice
      {Json{{"udid", "a1"}}, "no device with udid a1"},
      {Json{{"udid", ""}}, "no device with udid "},
      {Json::object(), "several devices are connected \u2014 pass a udid to choose one: A1, B2, A1"},
      {Json{{"udid", nullptr}}, "several devices are connected \u2014 pass a udid to choose one: A1, B2, A1"},
  };
  for (const Case& c : cases) {
    Answer answer = call("ios_list_apps", c.args);
    const std::string seen =
        answer.ok ? answer.value[0]["bundle_id"].get<std::string>() : answer.value.get<std::string>();
    EXPECT_EQ(seen, c.outcome) << c.args;
  }
  Answer wrong_type = call("ios_list_apps", Json{{"udid", 5}});
  ASSERT_FALSE(wrong_type.ok);
  EXPECT_NE(wrong_type.value.get<std::string>().find("udid"), std::string::npos) << wrong_type.value;

  start_fake(R"({"devices": []})");
  for (const char* command : {"ios_list_apps", "ios_list_profiles", "ios_list_config_profiles"}) {
    EXPECT_EQ(error_of(command), "no iOS device is connected") << command;
  }
}

// Every way the device client can fail after the device is chosen, as the user reads it.
TEST_F(IosCommands, DeviceFailuresAsTheUserReadsThem) {
  const std::string prefix = "device communication failed: ";
  struct Case {
    std::string members;
    std::string text;  // after the prefix
  };
  const Case cases[] = {
      {R"("paired": false)", "device is not paired with this computer (no pair record)"},
      {R"("faults": {"lockdown_error": {"StartSession": "InvalidHostID"}})",
       "device does not have pairing file"},
      {R"("faults": {"lockdown_error": {"GetValue": "DeviceLocked"}})", "device locked"},
      {R"("faults": {"lockdown_error": {"StartService": "GetProhibited"}})", "this request was prohibited"},
      {R"("faults": {"lockdown_error": {"StartService": "SessionInactive"}})", "no SSL session is active"},
      {R"("faults": {"lockdown_error": {"StartService": "MalformedCommand"}})", "malformed command"},
      {R"("faults": {"lockdown_error": {"StartService": "SomethingElse"}})",
       "unknown error `SomethingElse` returned from device"},
      {R"("faults": {"start_session": "no_ssl_flag"})",
       "unexpected response from device: missing EnableSessionSSL in StartSession response"},
      {R"("faults": {"start_session": "ssl_false"})",
       "unexpected response from device: EnableSessionSSL is false in StartSession response"},
      {R"("faults": {"start_service": "no_port"})",
       "unexpected response from device: missing Port in StartService response"},
      {R"("faults": {"start_service": "port_not_uint"})",
       "unexpected response from device: Port is not an unsigned integer in StartService response"},
      {R"("faults": {"lockdown_connect": "refused"})", "device refused connection"},
      {R"("faults": {"service_connect": "refused"})", "device refused connection"},
      {R"("faults": {"wrong_device_certificate": true})", "TLS error"},
      {R"("faults": {"stall": "lockdown_get_value"})", "device socket io failed"},
      {R"("faults": {"stall": "start_session"})", "device socket io failed"},
      {R"("faults": {"stall": "tls"})", "device socket io failed"},
      {R"("faults": {"stall": "start_service"})", "device socket io failed"},
      {R"("faults": {"stall": "service_reply"})", "device socket io failed"},
      {R"("faults": {"oversized_length": "lockdown"})",
       "device announced a message of 2147483648 bytes, more than the 1048576 allowed"},
      {R"("faults": {"oversized_length": "service"})",
       "device announced a message of 2147483648 bytes, more than the 67108864 allowed"},
      {R"("faults": {"oversized_length": "mux"})", "multiplexer message length out of range"},
      {R"("faults": {"installation_proxy": "lookup_result_array"})",
       "unexpected response from device: missing LookupResult dictionary in response"},
      {R"("faults": {"installation_proxy": "lookup_result_missing"})",
       "unexpected response from device: missing LookupResult dictionary in response"},
  };
  for (const Case& c : cases) {
    start_fake(one_device(c.members));
    EXPECT_EQ(error_of("ios_list_apps"), prefix + c.text) << c.members;
  }
}

TEST_F(IosCommands, AServiceWithoutTlsIsSpokenInPlainText) {
  start_fake(one_device(std::string(kApps) + R"(, "faults": {"start_service": "no_service_ssl"})"));
  Answer answer = call("ios_list_apps");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value.size(), 3u);
}

TEST_F(IosCommands, ProvisioningProfiles) {
  start_fake(one_device(R"("provisioning_profiles": [
    {"plist": {"Name": "Zed Distribution", "TeamName": "Example Ltd", "TeamIdentifier": ["ABCDE12345"],
               "UUID": "2222", "ExpirationDate": {"$date": "2030-01-01T00:00:00Z"},
               "CreationDate": {"$date": "1969-12-31T23:59:59Z"}, "ProvisionsAllDevices": true}},
    {"raw": "YnBsaXN0MDAIAAAAAAAAAQEAAAAAAAAAAQAAAAAAAAAAAAAAAAAAAAk="},
    {"plist": {"Name": "alpha development", "UUID": "1111", "ExpirationDate": {"$date": "2020-06-01T00:00:00Z"},
               "ProvisionedDevices": ["a", "b", "c"], "Entitlements": {"get-task-allow": true},
               "TeamIdentifier": [7, "X"]}},
    {"plist": {"UUID": "0000-unnamed", "ExpirationDate": {"$date": "2040-06-01T00:00:00Z"}}}])"));
  Answer answer = call("ios_list_profiles", Json{{"udid", kUdid}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(
      dump_json(answer.value),
      R"([{"name":null,"team_name":null,"team_id":null,"uuid":"0000-unnamed","expires_at":2222121600,)"
      R"("created_at":null,"provisions_all_devices":false,"device_count":0,"get_task_allow":false},)"
      R"({"name":"alpha development","team_name":null,"team_id":null,"uuid":"1111","expires_at":1590969600,)"
      R"("created_at":null,"provisions_all_devices":false,"device_count":3,"get_task_allow":true},)"
      R"({"name":"Zed Distribution","team_name":"Example Ltd","team_id":"ABCDE12345","uuid":"2222",)"
      R"("expires_at":1893456000,"created_at":null,"provisions_all_devices":true,"device_count":0,)"
      R"("get_task_allow":false}])");

  const std::pair<const char*, const char*> faults[] = {
      {"payload_missing", "missing Payload array in CopyAll response"},
      {"payload_non_data", "CopyAll Payload array contains non-data entry"},
  };
  for (const auto& [fault, detail] : faults) {
    start_fake(one_device(std::string(R"("faults": {"misagent": ")") + fault + "\"}"));
    EXPECT_EQ(error_of("ios_list_profiles"),
              std::string("device communication failed: unexpected response from device: ") + detail);
  }
}

constexpr const char* kConfigProfiles = R"("config_profiles": {
  "Status": "Acknowledged",
  "OrderedIdentifiers": ["com.tessavo.root-ca", "com.example.vpn", "com.example.gone"],
  "ProfileMetadata": {
    "com.example.vpn": {"PayloadDisplayName": "Corporate VPN", "PayloadOrganization": "Example",
                        "PayloadTypes": ["com.apple.vpn.managed"], "PayloadVersion": 3,
                        "PayloadRemovalDisallowed": true},
    "com.tessavo.root-ca": {"PayloadDisplayName": "Tessavo Root CA", "PayloadOrganization": "Tessavo",
                            "PayloadUUID": "U-1", "PayloadDescription": "Adds the root",
                            "PayloadTypes": ["com.apple.security.root"], "PayloadVersion": 1}}})";

TEST_F(IosCommands, ConfigurationProfilesInBothForms) {
  for (const char* format : {"xml", "binary"}) {
    start_fake(one_device(std::string(kConfigProfiles) + R"(, "config_profiles_format": ")" + format + "\""));
    Answer answer = call("ios_list_config_profiles", Json{{"udid", kUdid}});
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(
        dump_json(answer.value),
        R"([{"identifier":"com.tessavo.root-ca","display_name":"Tessavo Root CA","uuid":"U-1",)"
        R"("organization":"Tessavo","description":"Adds the root","version":1,"removal_disallowed":false,)"
        R"("payload_types":["com.apple.security.root"],"has_certificate":true,"is_proxy_ca":true},)"
        R"({"identifier":"com.example.vpn","display_name":"Corporate VPN","uuid":null,"organization":"Example",)"
        R"("description":null,"version":3,"removal_disallowed":true,"payload_types":["com.apple.vpn.managed"],)"
        R"("has_certificate":false,"is_proxy_ca":false},)"
        R"({"identifier":"com.example.gone","display_name":null,"uuid":null,"organization":null,)"
        R"("description":null,"version":null,"removal_disallowed":false,"payload_types":[],)"
        R"("has_certificate":false,"is_proxy_ca":false}])")
        << format;
  }
}

TEST_F(IosCommands, ConfigurationProfileFailures) {
  const std::string read_failed = "reading configuration profiles failed: ";
  struct Case {
    std::string members;
    std::string text;
  };
  const Case cases[] = {
      {R"("config_profiles": {"Status": "Error", "ProfileMetadata": {}})",
       read_failed + "device returned status Error"},
      {R"("faults": {"mcinstall": "not_dictionary"})", read_failed + "response was not a dictionary"},
      {R"("faults": {"mcinstall": "garbage"})",
       read_failed + "could not decode response: not a valid XML property list"},
      {R"("faults": {"stall": "service_reply"})", "device communication failed: device socket io failed"},
      {R"("faults": {"lockdown_error": {"StartService": "DeviceLocked"}})",
       "device communication failed: device locked"},
  };
  for (const Case& c : cases) {
    start_fake(one_device(c.members));
    EXPECT_EQ(error_of("ios_list_config_profiles"), c.text) << c.members;
  }
}

// Commands on one device at the same time each open their own connections.
TEST_F(IosCommands, ConcurrentCommandsOnOneDevice) {
  start_fake(one_device(std::string(kApps) + "," + kConfigProfiles));
  app::CommandTable table;
  add_ios_commands(table, fake_options());
  app::Dispatcher dispatcher(std::move(table), runtime_.executor());
  std::vector<std::shared_ptr<app::testing::RecordingReply>> replies;
  for (int i = 0; i < 8; ++i) {
    auto reply = std::make_shared<app::testing::RecordingReply>();
    const char* command = i % 2 ? "ios_list_apps" : "ios_list_config_profiles";
    ASSERT_TRUE(
        dispatcher.dispatch(app::Invocation{command, Json::object(), {"main", nullptr, nullptr}, reply}));
    replies.push_back(reply);
  }
  for (std::size_t i = 0; i < replies.size(); ++i) {
    auto answer = replies[i]->wait(std::chrono::seconds(15));
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->ok) << answer->value;
    EXPECT_EQ(answer->value.size(), 3u);
  }
}

}  // namespace
}  // namespace tessavo::commands::testing
