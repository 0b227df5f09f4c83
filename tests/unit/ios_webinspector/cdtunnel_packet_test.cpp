// The tunnel handshake packets and the connection identifier, without any device.
#include <gtest/gtest.h>

#include <string>

#include "ios/webinspector/cdtunnel_packet.hpp"
#include "ios/webinspector/connection_identifier.hpp"

namespace tessavo::ios::webinspector {
namespace {

const std::string kUnexpected = "unexpected response from device: ";

TEST(WebInspectorConnectionPackets, RequestIsMagicBigEndianLengthAndOrderedJson) {
  const std::string json = R"({"type":"clientHandshakeRequest","mtu":16000})";
  EXPECT_EQ(cdtunnel_handshake_request(),
            std::string("CDTunnel\x00", 9) + static_cast<char>(json.size()) + json);
  // A body past the 2-byte length cannot be framed; the largest one can.
  EXPECT_FALSE(encode_cdtunnel_packet(std::string(65536, 'x')).ok());
  auto largest = encode_cdtunnel_packet(std::string(65535, 'x'));
  ASSERT_TRUE(largest.ok());
  EXPECT_EQ(largest.value().substr(8, 2), "\xff\xff");
}

TEST(WebInspectorConnectionPackets, ResponseHeaderNeedsTheMagic) {
  auto length = parse_cdtunnel_header(std::string("CDTunnel\x01\x02", 10));
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value(), 0x0102);
  for (const std::string& header :
       {std::string("CDTunnex\x00\x01", 10), std::string("cdtunnel\x00\x01", 10)}) {
    auto refused = parse_cdtunnel_header(header);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kUnexpected + "invalid CDTunnel magic in handshake response");
  }
}

TEST(WebInspectorConnectionPackets, ResponseMembersAndTheirFailures) {
  struct Case {
    std::string json;
    std::string error;  // empty: parses
    std::uint16_t mtu = 0;
  };
  const std::string server = R"("serverAddress": "fd00::1", "serverRSDPort": 58783)";
  const auto with_client = [&](const std::string& client) {
    return R"({"clientParameters": )" + client + ", " + server + "}";
  };
  const Case cases[] = {
      {with_client(R"({"address": "fd00::2", "mtu": 16000, "netmask": "ffff::"})"), "", 16000},
      {with_client(R"({"address": "fd00::2"})"), "", 1500},
      {with_client(R"({"address": "fd00::2", "mtu": "16000"})"), "", 1500},
      {with_client(R"({"address": "fd00::2", "mtu": 1400.7})"), "", 1400},
      // Taken as 16 bits; what IPv6 cannot run on is raised to its minimum.
      {with_client(R"({"address": "fd00::2", "mtu": 81920})"), "", 16384},
      {with_client(R"({"address": "fd00::2", "mtu": 0})"), "", 1280},
      {R"({"serverAddress": "fd00::1", "serverRSDPort": 58783})",
       "missing clientParameters in CDTunnel handshake response"},
      {with_client("[]"), "missing clientParameters in CDTunnel handshake response"},
      {with_client(R"({"mtu": 1500})"), "missing client address in CDTunnel handshake response"},
      {with_client(R"({"address": 7})"), "missing client address in CDTunnel handshake response"},
      {R"({"clientParameters": {"address": "fd00::2"}, "serverRSDPort": 1})",
       "missing serverAddress in CDTunnel handshake response"},
      {R"({"clientParameters": {"address": "fd00::2"}, "serverAddress": "fd00::1"})",
       "missing serverRSDPort in CDTunnel handshake response"},
      {R"({"clientParameters": {"address": "fd00::2"}, "serverAddress": "fd00::1", "serverRSDPort": 65536})",
       "missing serverRSDPort in CDTunnel handshake response"},
      {R"({"clientParameters": {"address": "fd00::2"}, "serverAddress": "fd00::1", "serverRSDPort": "1"})",
       "missing serverRSDPort in CDTunnel handshake response"},
      {"[1, 2]", "CDTunnel handshake response is not a JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = parse_cdtunnel_response(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.ok()) << parsed.error();
      EXPECT_EQ(parsed.value().mtu, c.mtu);
      EXPECT_EQ(parsed.value().client_address, "fd00::2");
      EXPECT_EQ(parsed.value().server_address, "fd00::1");
      EXPECT_EQ(parsed.value().server_rsd_port, 58783);
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error(), kUnexpected + c.error);
    }
  }
}

TEST(WebInspectorConnectionPackets, UnreadableOrTooDeepJsonIsRefusedWithTheParserText) {
  const std::string prefix = kUnexpected + "CDTunnel handshake response is not JSON: ";
  for (const std::string& json : {std::string("{\"clientParameters\": "), std::string(""),
                                  std::string(100000, '[') + std::string(100000, ']')}) {
    auto parsed = parse_cdtunnel_response(json);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().substr(0, prefix.size()), prefix);
  }
}

TEST(WebInspectorConnectionIdentifier, VersionAndVariantBitsInUpperCaseHyphenatedText) {
  std::array<std::uint8_t, 16> all_ones;
  all_ones.fill(0xff);
  EXPECT_EQ(uuid_v4_text(all_ones), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
  EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
  auto made = new_connection_identifier();
  ASSERT_TRUE(made.ok());
  EXPECT_NE(made.value(), new_connection_identifier().value());
}

}  // namespace
}  // namespace tessavo::ios::webinspector
