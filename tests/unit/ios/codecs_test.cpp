// The multiplexer's and lockdown's message formats, and where the multiplexer is found.
#include <gtest/gtest.h>

#include "ios/lockdown_codec.hpp"
#include "ios/mux_address.hpp"
#include "ios/plist_frames.hpp"
#include "ios/usbmux_codec.hpp"
#include "tests/unit/ios/plist_fixture.hpp"

namespace tessavo::ios {
namespace {

using testing::plist_of;
namespace asio = boost::asio;

TEST(MuxAddress, EnvironmentValueOrTheUnixSocket) {
  struct Case {
    const char* value;
    std::string expected;  // "tcp host port" or the socket path
  };
  const Case cases[] = {
      {"127.0.0.1:27016", "tcp 127.0.0.1 27016"}, {"[::1]:27015", "tcp ::1 27015"},
      {"localhost:27015", kLinuxMuxSocketPath},   {"127.0.0.1", kLinuxMuxSocketPath},
      {"127.0.0.1:", kLinuxMuxSocketPath},        {"127.0.0.1:65536", kLinuxMuxSocketPath},
      {"127.0.0.1:27015x", kLinuxMuxSocketPath},  {"01.2.3.4:5", kLinuxMuxSocketPath},
      {"::1:27015", kLinuxMuxSocketPath},         {"[::1]27015", kLinuxMuxSocketPath},
      {"\xff\xfe:1", kLinuxMuxSocketPath},        {nullptr, kLinuxMuxSocketPath},
  };
  for (const Case& c : cases) {
    MuxAddress address = mux_address_from(c.value);
    std::string seen;
    if (auto* tcp = std::get_if<asio::ip::tcp::endpoint>(&address.where)) {
      seen = "tcp " + tcp->address().to_string() + " " + std::to_string(tcp->port());
    } else {
      seen = std::get<std::string>(address.where);
    }
    EXPECT_EQ(seen, c.expected) << (c.value ? c.value : "(unset)");
  }
}

TEST(MuxCodec, HeaderRoundTripAndCaps) {
  const std::string message = encode_mux_message("<plist/>", 7);
  ASSERT_EQ(message.size(), kMuxHeaderSize + 8);
  auto header = parse_mux_header(message);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value().length, message.size());
  EXPECT_EQ(header.value().version, 1u);
  EXPECT_EQ(header.value().message, 8u);
  EXPECT_EQ(header.value().tag, 7u);

  std::string huge = message;
  huge[3] = '\x7f';  // ~2 GiB announced
  EXPECT_FALSE(parse_mux_header(huge).ok());
  std::string short_length = message;
  short_length[0] = 4;
  EXPECT_FALSE(parse_mux_header(short_length).ok());
  std::string binary_message = message;
  binary_message[8] = 3;
  EXPECT_FALSE(parse_mux_header(binary_message).ok());
}

TEST(MuxCodec, ConnectSendsThePortInNetworkOrder) {
  Plist request = mux_connect_request("label", 9, kLockdownPort);
  EXPECT_EQ(integer_bits(dict_get(request.get(), "PortNumber")), 32498u);
  EXPECT_EQ(integer_bits(dict_get(request.get(), "DeviceID")), 9u);
  EXPECT_EQ(string_value(dict_get(request.get(), "MessageType")), "Connect");
}

std::string device_entry(const std::string& id, const std::string& properties) {
  return "<dict><key>DeviceID</key><integer>" + id +
         "</integer><key>MessageType</key><string>Attached</string><key>Properties</key><dict>" + properties +
         "</dict></dict>";
}

TEST(MuxCodec, DeviceListRecords) {
  // 192.168.1.20 in a BSD sockaddr_in; fe80::1 in a sockaddr_in6 with Apple's family number 30.
  const std::string v4 = "<data>EAIAAMCoARQAAAAAAAAAAA==</data>";
  const std::string v6 = "<data>HB4AAAAAAAD+gAAAAAAAAAAAAAAAAAABAAAAAA==</data>";
  Plist answer = plist_of(
      "<dict><key>DeviceList</key><array>" +
      device_entry(
          "1", "<key>ConnectionType</key><string>USB</string><key>SerialNumber</key><string>AAA</string>") +
      device_entry(
          "2",
          "<key>ConnectionType</key><string>Network</string><key>SerialNumber</key><string>BBB</string>"
          "<key>NetworkAddress</key>" +
              v4) +
      device_entry(
          "3",
          "<key>ConnectionType</key><string>Network</string><key>SerialNumber</key><string>CCC</string>"
          "<key>NetworkAddress</key>" +
              v6) +
      device_entry(
          "4",
          "<key>ConnectionType</key><string>Bluetooth</string><key>SerialNumber</key><string>DDD</string>") +
      device_entry("5", "<key>ConnectionType</key><string>USB</string>") +
      device_entry(
          "4294967296",
          "<key>ConnectionType</key><string>USB</string><key>SerialNumber</key><string>EEE</string>") +
      device_entry(
          "6",
          "<key>ConnectionType</key><string>Network</string><key>SerialNumber</key><string>FFF</string>") +
      "</array></dict>");
  auto list = parse_device_list(answer.get());
  ASSERT_TRUE(list.ok()) << list.error();
  const auto& devices = list.value();
  ASSERT_EQ(devices.size(), 5u);  // no udid, and a device id past 32 bits, are left out
  EXPECT_EQ(devices[0].udid, "AAA");
  EXPECT_TRUE(std::holds_alternative<UsbConnection>(devices[0].connection));
  EXPECT_EQ(std::get<NetworkConnection>(devices[1].connection).address, "192.168.1.20");
  EXPECT_EQ(devices[1].device_id, 2u);
  EXPECT_EQ(std::get<NetworkConnection>(devices[2].connection).address, "fe80::1");
  EXPECT_EQ(std::get<OtherConnection>(devices[3].connection).name, "Bluetooth");
  EXPECT_EQ(std::get<OtherConnection>(devices[4].connection).name, "Network");  // no address to show

  EXPECT_FALSE(parse_device_list(plist_of("<dict><key>DeviceList</key><dict/></dict>").get()).ok());
}

TEST(LengthPrefix, RoundTripAndCap) {
  const std::string framed = encode_length_prefixed("abc");
  EXPECT_EQ(framed, std::string("\0\0\0\x03"
                                "abc",
                                7));
  EXPECT_EQ(parse_length_prefix(framed, 3).value(), 3u);
  auto refused = parse_length_prefix(std::string("\x7f\xff\xff\xff", 4), kMaxLockdownMessage);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "device announced a message of 2147483647 bytes, more than the 1048576 allowed");
}

TEST(LockdownCodec, SessionAnswers) {
  struct Case {
    const char* answer;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"<key>EnableSessionSSL</key><true/>", ""},
      {"", "unexpected response from device: missing EnableSessionSSL in StartSession response"},
      {"<key>EnableSessionSSL</key><false/>",
       "unexpected response from device: EnableSessionSSL is false in StartSession response"},
      {"<key>EnableSessionSSL</key><string>true</string>",
       "unexpected response from device: EnableSessionSSL is false in StartSession response"},
  };
  for (const Case& c : cases) {
    auto status = check_session_ssl(plist_of(std::string("<dict>") + c.answer + "</dict>").get());
    EXPECT_EQ(status.ok() ? "" : status.error(), c.error) << c.answer;
  }
}

TEST(LockdownCodec, ServiceAnswers) {
  struct Case {
    const char* answer;
    std::string outcome;  // "port tls" or the error
  };
  const Case cases[] = {
      {"<key>Port</key><integer>49152</integer><key>EnableServiceSSL</key><true/>", "49152 1"},
      {"<key>Port</key><integer>49153</integer>", "49153 0"},
      {"<key>Port</key><integer>49154</integer><key>EnableServiceSSL</key><string>yes</string>", "49154 0"},
      {"", "unexpected response from device: missing Port in StartService response"},
      {"<key>Port</key><string>49152</string>",
       "unexpected response from device: Port is not an unsigned integer in StartService response"},
      {"<key>Port</key><integer>-1</integer>",
       "unexpected response from device: Port is not an unsigned integer in StartService response"},
  };
  for (const Case& c : cases) {
    auto endpoint = service_endpoint(plist_of(std::string("<dict>") + c.answer + "</dict>").get());
    const std::string seen = endpoint.ok() ? std::to_string(endpoint.value().port) + " " +
                                                 std::to_string(endpoint.value().tls ? 1 : 0)
                                           : endpoint.error();
    EXPECT_EQ(seen, c.outcome) << c.answer;
  }
}

TEST(LockdownCodec, ErrorAnswersAndRequests) {
  auto locked =
      check_lockdown_answer(plist_of("<dict><key>Error</key><string>DeviceLocked</string></dict>").get());
  ASSERT_FALSE(locked.ok());
  EXPECT_EQ(locked.error(), "device locked");
  EXPECT_TRUE(check_lockdown_answer(plist_of("<dict><key>Value</key><string>x</string></dict>").get()).ok());

  Plist everything = lockdown_get_value_request("vqz-ios-connect", std::nullopt, std::nullopt);
  EXPECT_EQ(string_value(dict_get(everything.get(), "Label")), "vqz-ios-connect");
  EXPECT_EQ(string_value(dict_get(everything.get(), "Request")), "GetValue");
  EXPECT_EQ(dict_get(everything.get(), "Key"), nullptr);
  EXPECT_EQ(dict_get(everything.get(), "Domain"), nullptr);
}

}  // namespace
}  // namespace tessavo::ios
