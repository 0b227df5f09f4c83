// What the device services' answers become: the chosen device, listed devices, apps, provisioning
// and configuration profiles, and their JSON.
#include <gtest/gtest.h>

#include "ios/config_profiles.hpp"
#include "ios/device_handle.hpp"
#include "ios/device_listing.hpp"
#include "ios/installed_apps.hpp"
#include "ios/provisioning_profiles.hpp"
#include "ios/service_status.hpp"
#include "proxy/config_profile.hpp"
#include "tests/unit/ios/plist_fixture.hpp"
#include "tests/unit/proxy_ca/test_ca.hpp"

namespace tessavo::ios {
namespace {

using testing::plist_of;
using testing::xml_plist;

// What the program tells a Linux user whose multiplexer cannot be reached.
constexpr const char* kLinuxInstallHint =
    "usbmuxd is required to talk to iPhones and iPads on Linux. It is not running: install it "
    "(sudo apt install usbmuxd), then plug the device in over USB, which starts it.";

MuxDevice device(std::string udid, std::uint32_t id) {
  return MuxDevice{std::move(udid), id, UsbConnection{}};
}

TEST(ChooseDevice, ByUdidOrTheOnlyOne) {
  const Result<std::vector<MuxDevice>> two = std::vector<MuxDevice>{device("A1", 1), device("B2", 2)};
  const Result<std::vector<MuxDevice>> twice = std::vector<MuxDevice>{device("A1", 1), device("A1", 7)};
  const Result<std::vector<MuxDevice>> one = std::vector<MuxDevice>{device("A1", 1)};
  const Result<std::vector<MuxDevice>> none = std::vector<MuxDevice>{};
  const Result<std::vector<MuxDevice>> failed = make_error("device socket io failed");
  struct Case {
    const Result<std::vector<MuxDevice>>* list;
    std::optional<std::string> udid;
    std::string outcome;  // "id N" or the error text
  };
  const Case cases[] = {
      {&two, "B2", "id 2"},
      {&two, "b2", "no device with udid b2"},
      {&twice, "A1", "id 1"},
      {&one, std::nullopt, "id 1"},
      {&two, std::nullopt, "several devices are connected \u2014 pass a udid to choose one: A1, B2"},
      {&none, std::nullopt, "no iOS device is connected"},
      {&none, "A1", "no device with udid A1"},
      {&failed, "A1", "no device with udid A1"},
      {&failed, std::nullopt,
       ios_error_message(IosError::usbmuxd_unreachable(make_error("device socket io failed")))},
  };
  for (const Case& c : cases) {
    auto chosen = choose_device(*c.list, c.udid);
    EXPECT_EQ(
        chosen.ok() ? "id " + std::to_string(chosen.value().device_id) : ios_error_message(chosen.error()),
        c.outcome)
        << c.udid.value_or("(none)");
  }
}

TEST(DeviceListing, PublicValuesAndJson) {
  Device listed;
  listed.udid = "AAA";
  listed.device_id = 4;
  listed.transport = NetworkConnection{"192.168.1.20"};
  apply_public_values(listed,
                      plist_of("<dict><key>DeviceName</key><integer>3</integer><key>ProductType</key>"
                               "<string>iPhone15,2</string><key>ProductVersion</key><string>17.5</string>"
                               "<key>DeviceClass</key><string>iPhone</string></dict>")
                          .get());
  EXPECT_EQ(
      dump_json(to_json(listed)),
      R"({"udid":"AAA","device_id":4,"transport":{"kind":"network","address":"192.168.1.20"},"paired":false,)"
      R"("name":null,"product_type":"iPhone15,2","product_version":"17.5","class":"iPhone"})");
  EXPECT_EQ(dump_json(to_json(ConnectionType{OtherConnection{"Bluetooth"}})),
            R"({"kind":"unknown","description":"Bluetooth"})");
  EXPECT_EQ(dump_json(to_json(ConnectionType{UsbConnection{}})), R"({"kind":"usb"})");
}

TEST(ServiceStatus, ReadyOrTheHint) {
  EXPECT_EQ(dump_json(to_json(ios_status_for(true))),
            R"({"usbmuxd_ready":true,"remedy":null,"installable":false})");
  EXPECT_EQ(
      dump_json(to_json(ios_status_for(false))),
      R"({"usbmuxd_ready":false,"remedy":")" + std::string(kLinuxInstallHint) + R"(","installable":true})");
}

std::vector<std::string> names_of(const std::vector<App>& apps) {
  std::vector<std::string> out;
  for (const App& app : apps) out.push_back(app.name.value_or(app.bundle_id));
  return out;
}

TEST(InstalledApps, RecordsAndOrder) {
  Plist answer = plist_of(
      "<dict><key>Status</key><string>Complete</string><key>LookupResult</key><dict>"
      "<key>com.example.delta</key><dict><key>CFBundleName</key><string>Delta</string></dict>"
      "<key>com.example.b</key><dict/>"
      "<key>com.example.zeta</key><dict><key>CFBundleDisplayName</key><string>Zeta</string>"
      "<key>CFBundleName</key><string>alpha</string><key>CFBundleShortVersionString</key><string>2.1</string>"
      "<key>CFBundleVersion</key><string>210</string><key>Path</key><string>/private/var/Zeta.app</string>"
      "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict></dict>"
      "<key>com.example.alpha</key><dict><key>CFBundleDisplayName</key><string>Alpha</string>"
      "<key>Entitlements</key><dict><key>get-task-allow</key><string>true</string></dict></dict>"
      "<key>com.example.odd</key><string>not a dictionary</string>"
      "</dict></dict>");
  auto apps = apps_from_lookup_answer(answer.get());
  ASSERT_TRUE(apps.ok()) << apps.error();
  EXPECT_EQ(names_of(apps.value()),
            (std::vector<std::string>{"Alpha", "com.example.b", "com.example.odd", "Delta", "Zeta"}));
  EXPECT_FALSE(apps.value()[0].debuggable);  // "true" as text is not the Boolean
  EXPECT_EQ(dump_json(to_json(apps.value()[4])),
            R"({"bundle_id":"com.example.zeta","name":"Zeta","version":"2.1","build":"210",)"
            R"("path":"/private/var/Zeta.app","debuggable":true})");
  EXPECT_EQ(
      dump_json(to_json(apps.value()[2])),
      R"({"bundle_id":"com.example.odd","name":null,"version":null,"build":null,"path":null,"debuggable":false})");
}

TEST(InstalledApps, LookupResultShapes) {
  EXPECT_TRUE(
      apps_from_lookup_answer(plist_of("<dict><key>LookupResult</key><dict/></dict>").get()).value().empty());
  for (const char* bad : {"<dict><key>LookupResult</key><array/></dict>", "<dict/>"}) {
    auto apps = apps_from_lookup_answer(plist_of(bad).get());
    ASSERT_FALSE(apps.ok());
    EXPECT_EQ(
        ios_error_message(IosError::device_communication(make_error(apps.error()))),
        "device communication failed: unexpected response from device: missing LookupResult dictionary in "
        "response");
  }
  // Full Unicode lower-casing orders an accented capital with its small letter.
  App upper;
  upper.name = "\xC3\x89tude";
  EXPECT_EQ(app_sort_key(upper), "\xC3\xA9tude");
}

// A profile as the device stores it: a stand-in for the CMS wrapper, the XML, then a signature that
// itself holds text looking like more XML.
std::string signed_blob(const std::string& dict_body) {
  static constexpr char kWrapper[] = "\x30\x82\x10\x00\x06\x09*\x86H\x86\xf7\r\x01\x07\x02";
  static constexpr char kSignature[] = "\xa0\x82\x05<?xml trailing</plist>\x00\x01";
  return std::string(kWrapper, sizeof kWrapper - 1) + xml_plist("<dict>" + dict_body + "</dict>") +
         std::string(kSignature, sizeof kSignature - 1);
}

Plist copy_all_answer(const std::vector<std::string>& blobs) {
  Plist answer = new_dict();
  Plist payload(plist_new_array());
  for (const std::string& blob : blobs)
    plist_array_append_item(payload.get(), plist_new_data(blob.data(), blob.size()));
  dict_set(answer.get(), "Payload", std::move(payload));
  dict_set_uint(answer.get(), "Status", 0);
  return answer;
}

TEST(ProvisioningProfiles, RecordsFromSignedBlobs) {
  const std::string full = signed_blob(
      "<key>Name</key><string>Dev Profile</string><key>TeamName</key><string>Example Ltd</string>"
      "<key>TeamIdentifier</key><array><string>ABCDE12345</string><string>ignored</string></array>"
      "<key>UUID</key><string>1111-AAAA</string>"
      "<key>ExpirationDate</key><date>2030-01-01T00:00:00Z</date>"
      "<key>CreationDate</key><date>1969-12-31T23:59:59Z</date>"
      "<key>ProvisionedDevices</key><array><string>a</string><integer>2</integer><true/></array>"
      "<key>Entitlements</key><dict><key>get-task-allow</key><true/></dict>");
  const std::string unnamed = signed_blob(
      "<key>UUID</key><string>ZZZ-UUID</string><key>TeamIdentifier</key><array><integer>1</integer>"
      "<string>X</string></array><key>ProvisionsAllDevices</key><true/>"
      "<key>ExpirationDate</key><date>2040-06-01T00:00:00Z</date>");
  const std::string anonymous = signed_blob("<key>ProvisionsAllDevices</key><string>yes</string>");
  const std::string binary("bplist00\x08\x00\x00\x00", 12);
  const std::string not_a_dict = "junk" + xml_plist("<array/>");
  const std::string unterminated = "junk<?xml version=\"1.0\"?><plist><dict>";

  Plist answer = copy_all_answer({full, binary, unnamed, not_a_dict, anonymous, unterminated});
  auto profiles = profiles_from_copy_all_answer(answer.get());
  ASSERT_TRUE(profiles.ok()) << profiles.error();
  ASSERT_EQ(profiles.value().size(), 3u);
  EXPECT_EQ(dump_json(to_json(profiles.value()[0])),
            R"({"name":null,"team_name":null,"team_id":null,"uuid":null,"expires_at":null,"created_at":null,)"
            R"("provisions_all_devices":false,"device_count":0,"get_task_allow":false})");
  EXPECT_EQ(dump_json(to_json(profiles.value()[1])),
            R"({"name":"Dev Profile","team_name":"Example Ltd","team_id":"ABCDE12345","uuid":"1111-AAAA",)"
            R"("expires_at":1893456000,"created_at":null,"provisions_all_devices":false,"device_count":3,)"
            R"("get_task_allow":true})");
  EXPECT_EQ(dump_json(to_json(profiles.value()[2])),
            R"({"name":null,"team_name":null,"team_id":null,"uuid":"ZZZ-UUID","expires_at":2222121600,)"
            R"("created_at":null,"provisions_all_devices":true,"device_count":0,"get_task_allow":false})");
}

TEST(ProvisioningProfiles, PayloadShapes) {
  EXPECT_TRUE(profiles_from_copy_all_answer(copy_all_answer({}).get()).value().empty());
  struct Case {
    const char* answer;
    const char* error;
  };
  const Case cases[] = {
      {"<dict><key>Status</key><integer>0</integer></dict>",
       "unexpected response from device: missing Payload array in CopyAll response"},
      {"<dict><key>Payload</key><array><data>AA==</data><string>x</string></array></dict>",
       "unexpected response from device: CopyAll Payload array contains non-data entry"},
  };
  for (const Case& c : cases) {
    auto profiles = profiles_from_copy_all_answer(plist_of(c.answer).get());
    ASSERT_FALSE(profiles.ok());
    EXPECT_EQ(profiles.error(), c.error);
  }
  EXPECT_EQ(find_bytes("ab<?xml", "<?xml"), 2u);
  EXPECT_EQ(find_bytes("ab", "<?xml"), std::nullopt);
}

TEST(ConfigProfiles, ProxyCaRecognition) {
  struct Case {
    std::optional<std::string> display_name;
    std::optional<std::string> organization;
    bool expected;
  };
  const Case cases[] = {
      {"TESSAVO ROOT CA", std::nullopt, true},
      {"Tessavo Root CA ", std::nullopt, false},
      {std::nullopt, "ACME \xC3\x9C / TeSSaVo Labs", true},
      {"Other", "Other", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_proxy_ca(c.display_name, c.organization), c.expected)
        << c.display_name.value_or("-") << " / " << c.organization.value_or("-");
  }
}

TEST(ConfigProfiles, TheProxysOwnProfileIsRecognised) {
  auto key = proxy::testing::make_key("EC:P-256");
  auto ca = proxy::testing::make_ca_cert(key.get());
  auto xml = proxy::make_config_profile_xml(ca.get());
  ASSERT_TRUE(xml.ok()) << xml.error();
  auto profile = parse_plist(xml.value());
  ASSERT_TRUE(profile.ok());
  // The device lists a profile's metadata from its top-level Payload keys.
  ConfigProfile listed = config_profile_from("tessavo.for.apps.root-ca", profile.value().get());
  EXPECT_TRUE(listed.is_proxy_ca);
  EXPECT_EQ(listed.display_name, "Tessavo Root CA");
}

TEST(ConfigProfiles, ResponseRecords) {
  auto profiles = config_profiles_from_response(
      plist_of(
          "<dict><key>OrderedIdentifiers</key><array><string>com.example.ca</string><integer>4</integer>"
          "<string>com.example.bare</string></array><key>ProfileMetadata</key><dict>"
          "<key>com.example.ca</key><dict><key>PayloadDisplayName</key><string>Example CA</string>"
          "<key>PayloadOrganization</key><string>Example</string><key>PayloadDescription</key><string>d</"
          "string>"
          "<key>PayloadUUID</key><string>U-1</string><key>PayloadVersion</key><integer>18446744073709551615</"
          "integer>"
          "<key>PayloadRemovalDisallowed</key><true/><key>PayloadTypes</key><array>"
          "<string>com.apple.Security.root</string><true/><string>com.apple.security.pkcs1</string></array>"
          "</dict></dict></dict>")
          .get());
  ASSERT_TRUE(profiles.ok());
  ASSERT_EQ(profiles.value().size(), 2u);
  EXPECT_EQ(
      dump_json(to_json(profiles.value()[0])),
      R"({"identifier":"com.example.ca","display_name":"Example CA","uuid":"U-1","organization":"Example",)"
      R"("description":"d","version":-1,"removal_disallowed":true,"payload_types":["com.apple.Security.root",)"
      R"("com.apple.security.pkcs1"],"has_certificate":true,"is_proxy_ca":false})");
  EXPECT_EQ(dump_json(to_json(profiles.value()[1])),
            R"({"identifier":"com.example.bare","display_name":null,"uuid":null,"organization":null,)"
            R"("description":null,"version":null,"removal_disallowed":false,"payload_types":[],)"
            R"("has_certificate":false,"is_proxy_ca":false})");
}

TEST(ConfigProfiles, IdentifiersStatusAndShapes) {
  struct Case {
    const char* response;
    std::string outcome;  // identifiers joined by "," or the error text
  };
  const std::string metadata =
      "<key>ProfileMetadata</key><dict><key>b</key><dict><key>PayloadTypes</key><array>"
      "<string>com.apple.Security.root</string></array><key>PayloadVersion</key><string>1</string></dict>"
      "<key>a</key><dict/></dict>";
  const Case cases[] = {
      {"<dict>METADATA</dict>", "b,a"},
      {"<dict><key>Status</key><string>Acknowledged</string>METADATA</dict>", "b,a"},
      {"<dict><key>Status</key><integer>1</integer>METADATA</dict>", "b,a"},
      {"<dict><key>OrderedIdentifiers</key><array/>METADATA</dict>", ""},
      {"<dict><key>OrderedIdentifiers</key><array><integer>1</integer></array>METADATA</dict>", ""},
      {"<dict><key>Status</key><string>Error</string>METADATA</dict>",
       "reading configuration profiles failed: device returned status Error"},
      {"<array/>", "reading configuration profiles failed: response was not a dictionary"},
      {"<dict/>", ""},
  };
  for (const Case& c : cases) {
    std::string response = c.response;
    if (auto at = response.find("METADATA"); at != std::string::npos) response.replace(at, 8, metadata);
    auto profiles = config_profiles_from_response(plist_of(response).get());
    std::string seen;
    if (!profiles.ok()) {
      seen = ios_error_message(profiles.error());
    } else {
      for (const auto& p : profiles.value()) seen += (seen.empty() ? "" : ",") + p.identifier;
      // "com.apple.Security.root" is not a certificate payload type: the prefix is case-sensitive,
      // and a version written as text is no version.
      for (const auto& p : profiles.value()) {
        EXPECT_FALSE(p.has_certificate);
        EXPECT_FALSE(p.version);
      }
    }
    EXPECT_EQ(seen, c.outcome) << c.response;
  }
  auto garbage = config_profiles_from_bytes("not a plist");
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(
      ios_error_message(garbage.error()),
      "reading configuration profiles failed: could not decode response: not a valid XML property list");
}

}  // namespace
}  // namespace tessavo::ios
