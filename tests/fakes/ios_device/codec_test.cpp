// The fake's own encodings, where a slip would make other tests pass or fail for the wrong reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/fakes/ios_device/frame_codec.hpp"
#include "tests/fakes/ios_device/plist_json.hpp"
#include "tests/fakes/ios_device/scenario.hpp"

namespace tessavo::fakes {
namespace {

using namespace std::string_literals;

TEST(FakeFrameCodec, MuxHeaderIsFourLittleEndianWordsCountingItself) {
  std::string message = encode_mux_message(0x01020304, "<plist/>");
  ASSERT_EQ(message.size(), 24u);
  EXPECT_EQ(message.substr(0, 16), "\x18\0\0\0\x01\0\0\0\x08\0\0\0\x04\x03\x02\x01"s);
  MuxHeader header = decode_mux_header(message);
  EXPECT_EQ(header.length, 24u);
  EXPECT_EQ(header.version, 1u);
  EXPECT_EQ(header.message, 8u);
  EXPECT_EQ(header.tag, 0x01020304u);
  EXPECT_EQ(encode_mux_header(header), message.substr(0, 16));
}

TEST(FakeFrameCodec, LockdownLengthIsBigEndianAndPortsAreByteSwapped) {
  EXPECT_EQ(encode_length_frame("abc"),
            "\0\0\0\x03"
            "abc"s);
  EXPECT_EQ(decode_be32("\x80\0\0\x01"s), 0x80000001u);
  EXPECT_EQ(swap_port(32498), 62078);
  EXPECT_EQ(swap_port(62078), 32498);
}

TEST(FakeFrameCodec, NetworkAddressesAreListedAsSockaddrBytes) {
  struct Case {
    std::string address;
    std::string bytes;
  } cases[] = {
      {"192.168.1.20", "\x10\x02\xf2\x7e\xc0\xa8\x01\x14" + std::string(8, '\0')},
      {"fe80::1",
       "\x1c\x1e\xf2\x7e\0\0\0\0\xfe\x80"s + std::string(13, '\0') + "\x01" + std::string(4, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_sockaddr(c.address, 62078), c.bytes) << c.address;
  EXPECT_FALSE(encode_sockaddr("localhost", 62078));
}

PlistValue converted(const char* json) {
  auto value = plist_from_json(parse_json(json).value(), "value");
  EXPECT_TRUE(value) << json << ": " << value.error();
  return value ? std::move(value).value() : PlistValue();
}

TEST(FakePlistJson, SpecialValuesSurviveXmlAndBinary) {
  struct Case {
    const char* json;
    const char* xml;
  } cases[] = {
      {R"({"$date": "2030-01-01T00:00:00Z"})", "<date>2030-01-01T00:00:00Z</date>"},
      {R"({"$date": "1969-12-31T23:59:59Z"})", "<date>1969-12-31T23:59:59Z</date>"},
      {R"({"$date": "2100-02-28T12:30:00Z"})", "<date>2100-02-28T12:30:00Z</date>"},
      {R"({"$date": "1901-01-01T00:00:00Z"})", "<date>1901-01-01T00:00:00Z</date>"},
      {R"({"$uint": "18446744073709551615"})", "<integer>18446744073709551615</integer>"},
      {R"({"$uint": "9223372036854775808"})", "<integer>9223372036854775808</integer>"},
      {"18446744073709551615", "<integer>18446744073709551615</integer>"},
      {"-1", "<integer>-1</integer>"},
      {"-9223372036854775808", "<integer>-9223372036854775808</integer>"},
      {"1.5", "<real>1.5</real>"},
      {R"({"$data": "AAEC/w=="})", "<data>\nAAEC/w==\n</data>"},
      {"false", "<false/>"},
      {R"("<text> & more")", "<string>&lt;text&gt; &amp; more</string>"},
  };
  for (const auto& c : cases) {
    PlistValue value = converted(c.json);
    std::string xml = value.to_xml();
    EXPECT_NE(xml.find(c.xml), std::string::npos) << c.json << " gave\n" << xml;
    auto back = PlistValue::parse(value.to_binary());
    ASSERT_TRUE(back) << c.json;
    EXPECT_EQ(back->to_xml(), xml) << c.json;
  }
}

TEST(FakePlistJson, DataDecodesToTheExactBytesAndDictionariesKeepOrder) {
  for (auto [base64, bytes] : {std::pair{"AAEC/w==", "\0\x01\x02\xff"s}, {"QUI=", "AB"s}, {"", ""s}}) {
    PlistValue value = converted((R"({"$data": ")"s + base64 + "\"}").c_str());
    char* data = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(value.get(), &data, &length);
    EXPECT_EQ(std::string(data ? data : "", length), bytes) << base64;
    std::free(data);
  }
  PlistValue dict = converted(R"({"zulu": 1, "alpha": {"$date": "2030-01-01T00:00:00Z"}, "mike": [true]})");
  std::string xml = dict.to_xml();
  EXPECT_LT(xml.find("<key>zulu</key>"), xml.find("<key>alpha</key>"));
  EXPECT_LT(xml.find("<key>alpha</key>"), xml.find("<key>mike</key>"));
}

TEST(FakePlistJson, RejectsWhatNoPropertyListHolds) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"a": [1, null]})", "value.a[1]: invalid type: null"},
      {R"({"$date": "2030-02-30T00:00:00Z"})", "value.$date: not a date"},
      {R"({"$date": "2030-01-01 00:00:00"})", "value.$date: not a date"},
      {R"({"$date": 1893456000})", "value.$date: invalid type: integer"},
      {R"({"$data": "AAE"})", "value.$data: base64 length"},
      {R"({"$data": "AA=C"})", "value.$data: invalid base64 character at offset 2"},
      {R"({"$uint": "-1"})", "value.$uint: not an unsigned decimal integer"},
      {R"({"$uint": "18446744073709551616"})", "value.$uint: larger than"},
  };
  for (const auto& c : cases) {
    auto value = plist_from_json(parse_json(c.json).value(), "value");
    ASSERT_FALSE(value) << c.json;
    EXPECT_NE(value.error().find(c.error), std::string::npos) << c.json << ": " << value.error();
  }
}

Result<FakeScenario> scenario(const char* json) {
  return read_fake_scenario(parse_json(json).value());
}

TEST(FakeScenarioReader, FillsWhatEveryDeviceHas) {
  auto read = scenario(R"({"devices": [{"udid": "U1", "device_id": 7, "apps": {"com.example.first": {}},
      "generate_apps": 2,
      "provisioning_profiles": [{"plist": {"Name": "Dev"}}, {"raw": "AAE="}]}]})");
  ASSERT_TRUE(read) << read.error();
  const FakeDevice& device = read.value().devices.at(0);
  EXPECT_EQ(device.connection, "USB");
  EXPECT_TRUE(device.paired);
  EXPECT_EQ(string_member(device.values.get(), "UniqueDeviceID"), "U1");
  EXPECT_EQ(string_member(device.config_profiles.get(), "Status"), "Acknowledged");

  ASSERT_EQ(plist_dict_get_size(device.apps.get()), 3u);
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(device.apps.get(), &it);
  char* first = nullptr;
  plist_t info = nullptr;
  plist_dict_next_item(device.apps.get(), it, &first, &info);
  EXPECT_STREQ(first, "com.example.first");
  std::free(first);
  std::free(it);

  // A signed profile: bytes before the XML, and a signature after it that holds text and another "</plist>".
  ASSERT_EQ(device.provisioning_profiles.size(), 2u);
  const std::string& signed_profile = device.provisioning_profiles[0];
  std::size_t start = signed_profile.find("<?xml"), end = signed_profile.find("</plist>");
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(start, 0u);
  auto embedded = PlistValue::parse(signed_profile.substr(start, end + 8 - start));
  ASSERT_TRUE(embedded);
  EXPECT_EQ(string_member(embedded->get(), "Name"), "Dev");
  EXPECT_NE(signed_profile.find("</plist>", end + 8), std::string::npos);
  EXPECT_EQ(device.provisioning_profiles[1], "\0\x01"s);
}

TEST(FakeScenarioReader, ErrorsNameTheMember) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"([])", "scenario: invalid type: sequence"},
      {R"({"device": []})", "scenario: unknown member \"device\""},
      {R"({"devices": [{"device_id": 1}]})", "devices[0].udid: expected a non-empty string"},
      {R"({"devices": [{"udid": "U", "device_id": 0}]})", "devices[0].device_id: expected an integer"},
      {R"({"devices": [{"udid": "U", "device_id": 1}, {"udid": "V", "device_id": 1}]})",
       "devices[1].device_id: used twice"},
      {R"({"devices": [{"udid": "U", "device_id": 1, "connection": "Network"}]})",
       "devices[0].network_address: required"},
      {R"({"devices": [{"udid": "U", "device_id": 1, "network_address": "192.168.1.300"}]})",
       "devices[0].network_address: not an IPv4 or IPv6 address"},
      {R"({"devices": [{"udid": "U", "device_id": 1, "values": {"DeviceName": null}}]})",
       "devices[0].values.DeviceName: invalid type: null"},
      {R"({"devices": [{"udid": "U", "device_id": 1, "faults": {"stall": "forever"}}]})",
       "devices[0].faults.stall: \"forever\" is not one of"},
      {R"({"devices": [{"udid": "U", "device_id": 1, "faults": {"lockdown_error": {"Getvalue": "X"}}}]})",
       "devices[0].faults.lockdown_error: unknown member \"Getvalue\""},
      {R"({"devices": [{"udid": "U", "device_id": 1, "provisioning_profiles": [{"raw": "A"}]}]})",
       "devices[0].provisioning_profiles[0].raw: base64"},
      {R"({"mux_faults": {"list_devices": "late"}})", "mux_faults.list_devices: \"late\" is not one of"},
  };
  for (const auto& c : cases) {
    auto read = scenario(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_NE(read.error().find(c.error), std::string::npos) << c.json << ": " << read.error();
  }
}

}  // namespace
}  // namespace tessavo::fakes
