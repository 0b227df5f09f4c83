#include "ios/rsd/rsd_handshake.hpp"

#include <gtest/gtest.h>

#include "tests/unit/ios_rsd/discovery_peer.hpp"

namespace tessavo::ios::rsd {
namespace {

using namespace tessavo::ios::rsd::testing;

std::vector<Http2Frame> frames_of(std::string_view bytes) {
  Http2FrameCutter cutter;
  cutter.feed(bytes);
  std::vector<Http2Frame> frames;
  for (int k = 0; k < 64; ++k) {
    auto next = cutter.next();
    if (!next.ok() || !next.value()) break;
    frames.push_back(std::move(*next.value()));
  }
  return frames;
}

TEST(RsdHandshake, OpensWithThePrefaceSettingsAndBothStreams) {
  const std::string opening = RsdHandshake::opening();
  ASSERT_EQ(opening.substr(0, kHttp2Preface.size()), kHttp2Preface);
  const auto frames = frames_of(std::string_view(opening).substr(kHttp2Preface.size()));
  ASSERT_EQ(frames.size(), 7u);

  auto settings = parse_http2_settings(frames[0]);
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings.value(), (std::vector<Http2Setting>{{3, 100}, {4, 1048576}}));
  auto increment = parse_http2_window_update(frames[1]);
  ASSERT_TRUE(increment.ok());
  EXPECT_EQ(frames[1].header.stream_id, 0u);
  EXPECT_EQ(increment.value(), 983041u);

  const struct {
    Http2Type type;
    std::uint32_t stream;
    std::uint32_t xpc_flags;  // for DATA
    bool with_body;
  } expected[] = {
      {Http2Type::Headers, 1, 0, false},     {Http2Type::Data, 1, 0x1, true},
      {Http2Type::Data, 1, 0x201, false},    {Http2Type::Headers, 3, 0, false},
      {Http2Type::Data, 3, 0x400001, false},
  };
  for (std::size_t k = 0; k < std::size(expected); ++k) {
    SCOPED_TRACE(k);
    const auto& frame = frames[k + 2];
    EXPECT_EQ(frame.header.type, static_cast<std::uint8_t>(expected[k].type));
    EXPECT_EQ(frame.header.stream_id, expected[k].stream);
    if (expected[k].type == Http2Type::Headers) {
      EXPECT_EQ(frame.header.flags, http2_flags::kEndHeaders);
      EXPECT_TRUE(frame.payload.empty());
      continue;
    }
    auto message = decode_xpc_message(frame.payload);
    ASSERT_TRUE(message.ok()) << message.error();
    EXPECT_EQ(message.value().flags, expected[k].xpc_flags);
    EXPECT_EQ(message.value().body.has_value(), expected[k].with_body);
    if (message.value().body) {
      EXPECT_EQ(*message.value().body, XpcValue(XpcDictionary{}));
    }
  }
}

TEST(RsdHandshake, ReadsTheServicesOfTheHandshakeMessage) {
  const XpcValue services = XpcDictionary{
      {"com.apple.mobile.lockdown.remote.trusted", XpcDictionary{{"Port", std::string("49152")}}},
      {"com.apple.webinspector.shim.remote", web_inspector_entry("58001")},
      {"not a dictionary", std::string("ignored members")},
  };
  auto peer = rsd_peer_from_handshake(handshake_message(services));
  ASSERT_TRUE(peer.ok()) << peer.error();
  ASSERT_EQ(peer.value().services.size(), 3u);
  EXPECT_EQ(peer.value().services[0].name, "com.apple.mobile.lockdown.remote.trusted");
  EXPECT_EQ(peer.value().services[0].entitlement, "");
  EXPECT_FALSE(peer.value().services[0].properties.uses_remote_xpc.has_value());

  const RsdService* inspector = find_rsd_service(peer.value(), "com.apple.webinspector.shim.remote");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->entitlement, "com.apple.private.webinspector.proxy");
  EXPECT_EQ(rsd_service_port(*inspector), std::optional<std::uint16_t>(58001));
  EXPECT_EQ(inspector->properties.uses_remote_xpc, std::optional<bool>(false));
  EXPECT_EQ(inspector->properties.features, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inspector->properties.service_version, std::optional<std::int64_t>(2));

  EXPECT_EQ(peer.value().messaging_protocol_version, XpcValue(std::uint64_t{6}));
  EXPECT_EQ(peer.value().uuid, XpcValue(XpcUuid{{1, 2, 3}}));
  ASSERT_EQ(peer.value().properties.size(), 1u);
  EXPECT_EQ(find_rsd_service(peer.value(), "com.apple.webinspector.shim"), nullptr);
}

TEST(RsdHandshake, AnEmptyServiceListIsAValidReply) {
  auto peer = rsd_peer_from_handshake(handshake_message(XpcDictionary{}));
  ASSERT_TRUE(peer.ok()) << peer.error();
  EXPECT_TRUE(peer.value().services.empty());
}

TEST(RsdHandshake, NamesTheMissingPartOfAnIncompleteReply) {
  const struct {
    const char* name;
    XpcValue message;
    const char* error;
  } cases[] = {
      {"no Services", handshake_message(one_service(), "Services"),
       "unexpected response from device: missing Services dictionary in RSD handshake"},
      {"Services not a dictionary", handshake_message(XpcArray{}),
       "unexpected response from device: missing Services dictionary in RSD handshake"},
      {"no MessagingProtocolVersion", handshake_message(one_service(), "MessagingProtocolVersion"),
       "unexpected response from device: missing MessagingProtocolVersion in RSD handshake"},
      {"no UUID", handshake_message(one_service(), "UUID"),
       "unexpected response from device: missing UUID in RSD handshake"},
      {"no Properties", handshake_message(one_service(), "Properties"),
       "unexpected response from device: missing Properties dictionary in RSD handshake"},
      {"not a dictionary at all", XpcValue(true),
       "unexpected response from device: missing Services dictionary in RSD handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto peer = rsd_peer_from_handshake(c.message);
    ASSERT_FALSE(peer.ok());
    EXPECT_EQ(peer.error(), c.error);
  }
}

TEST(RsdHandshake, PortTextMustBeAPortNumber) {
  const struct {
    const char* text;
    std::optional<std::uint16_t> port;
  } cases[] = {{"58783", 58783},        {"1", 1},           {"65535", 65535},      {"0", std::nullopt},
               {"65536", std::nullopt}, {"", std::nullopt}, {"12a", std::nullopt}, {" 80", std::nullopt},
               {"-1", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RsdService service;
    service.port = c.text;
    EXPECT_EQ(rsd_service_port(service), c.port);
  }
}

TEST(RsdHandshake, TakesTheFirstNonEmptyMessageHoweverTheBytesArrive) {
  const XpcValue message = handshake_message(one_service());
  const std::string answer = device_answer(message);
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, answer.size()}) {
    SCOPED_TRACE(piece);
    RsdHandshake handshake;
    for (std::size_t at = 0; at < answer.size(); at += piece) {
      ASSERT_TRUE(handshake.feed(std::string_view(answer).substr(at, piece)).ok());
    }
    ASSERT_TRUE(handshake.reply().has_value());
    EXPECT_EQ(*handshake.reply(), message);
    // The device's settings are acknowledged, nothing else is owed.
    EXPECT_EQ(handshake.take_output(), http2_settings_ack());
  }
}

TEST(RsdHandshake, JoinsAMessageSplitOverDataFrames) {
  const std::string xpc = encode_xpc_message({1, 1, handshake_message(one_service())});
  const std::string answer = http2_data(kRootStream, xpc.substr(0, 10)) +
                             http2_data(kReplyStream, encode_xpc_message({1, 0, std::nullopt})) +
                             http2_data(kRootStream, xpc.substr(10));
  RsdHandshake handshake;
  ASSERT_TRUE(handshake.feed(answer).ok());
  ASSERT_TRUE(handshake.reply().has_value());
  EXPECT_TRUE(rsd_peer_from_handshake(*handshake.reply()).ok());
}

// A wrapper that announces a body of `length` bytes.
std::string wrapper_announcing(std::uint64_t length) {
  std::string message = encode_xpc_message({1, 0, std::nullopt});
  for (int k = 0; k < 8; ++k) message[8 + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
  return message;
}

TEST(RsdHandshake, AnswersPingsAndEndsOnResetOrGoaway) {
  RsdHandshake pinged;
  ASSERT_TRUE(pinged.feed(http2_ping(false, "abcdefgh")).ok());
  EXPECT_EQ(pinged.take_output(), http2_ping(true, "abcdefgh"));

  const struct {
    const char* name;
    std::string bytes;
    const char* error_part;
  } cases[] = {
      {"goaway", http2_goaway(0, 2), "closed the discovery connection (error 2)"},
      {"reset", http2_rst_stream(1, 8), "reset stream 1 (error 8)"},
      {"wrong XPC magic", http2_data(kRootStream, std::string(24, 'x')), "wrong XPC magic"},
      {"message over the cap", http2_data(kRootStream, wrapper_announcing(kMaxDiscoveryMessage + 1)),
       "more than the"},
      {"oversized frame", http2_frame(Http2Type::Data, 0, 1, "").replace(0, 3, "\x7f\xff\xff"), "allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RsdHandshake handshake;
    auto fed = handshake.feed(c.bytes);
    ASSERT_FALSE(fed.ok());
    EXPECT_NE(fed.error().find(c.error_part), std::string::npos) << fed.error();
    // Once failed, the handshake stays failed.
    EXPECT_FALSE(handshake.feed(device_answer(handshake_message(one_service()))).ok());
    EXPECT_FALSE(handshake.reply().has_value());
  }
}

}  // namespace
}  // namespace tessavo::ios::rsd
