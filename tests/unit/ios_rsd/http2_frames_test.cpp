#include "ios/rsd/http2_frames.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "tests/unit/ios_rsd/hex.hpp"

namespace tessavo::ios::rsd {
namespace {

using tessavo::testing::from_hex;

TEST(Http2Frames, WritesEachFrameByteForByte) {
  const struct {
    const char* name;
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"settings", http2_settings({{3, 100}, {4, 1048576}}),
       "00000c 04 00 00000000 0003 00000064 0004 00100000"},
      {"settings ack", http2_settings_ack(), "000000 04 01 00000000"},
      {"window update", http2_window_update(0, 983041), "000004 08 00 00000000 000f0001"},
      {"empty headers", http2_empty_headers(3), "000000 01 04 00000003"},
      {"data", http2_data(1, "ab"), "000002 00 00 00000001 6162"},
      {"data ending the stream", http2_data(1, "", true), "000000 00 01 00000001"},
      {"rst_stream", http2_rst_stream(3, 8), "000004 03 00 00000003 00000008"},
      {"goaway", http2_goaway(5, 2, "x"), "000009 07 00 00000000 00000005 00000002 78"},
      {"ping ack", http2_ping(true, "12345678"), "000008 06 01 00000000 3132333435363738"},
      {"reserved stream bit cleared", http2_data(0x80000001u, ""), "000000 00 00 00000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.bytes, from_hex(c.hex));
  }
}

TEST(Http2Frames, ReadsHeadersAndRefusesOversizedOnes) {
  auto header = parse_http2_frame_header(from_hex("000010 00 09 80000003"));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value(), (Http2FrameHeader{16, 0, 9, 3}));

  EXPECT_FALSE(parse_http2_frame_header(from_hex("000010 00 09 800000")).ok());
  auto oversized = parse_http2_frame_header(from_hex("100001 00 00 00000001"));
  ASSERT_FALSE(oversized.ok());
  EXPECT_NE(oversized.error().find("1048577"), std::string::npos) << oversized.error();
  EXPECT_TRUE(parse_http2_frame_header(from_hex("100000 00 00 00000001")).ok());
}

Http2Frame frame(Http2Type type, std::uint8_t flags, std::uint32_t stream, std::string payload) {
  return Http2Frame{
      {static_cast<std::uint32_t>(payload.size()), static_cast<std::uint8_t>(type), flags, stream},
      std::move(payload)};
}

TEST(Http2Frames, ReadsPayloadsAndChecksTheirLengths) {
  auto settings =
      parse_http2_settings(frame(Http2Type::Settings, 0, 0, from_hex("0004 00010000 0005 00004000")));
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(settings.value(), (std::vector<Http2Setting>{{4, 65536}, {5, 16384}}));

  auto increment = parse_http2_window_update(frame(Http2Type::WindowUpdate, 0, 1, from_hex("80000010")));
  ASSERT_TRUE(increment.ok());
  EXPECT_EQ(increment.value(), 16u);

  // The content is a view into the frame, which must outlive it.
  const Http2Frame padded_frame = frame(Http2Type::Data, http2_flags::kPadded, 1, from_hex("02 6162 0000"));
  auto padded = http2_data_content(padded_frame);
  ASSERT_TRUE(padded.ok());
  EXPECT_EQ(padded.value(), "ab");

  auto goaway = parse_http2_goaway(frame(Http2Type::GoAway, 0, 0, from_hex("00000003 0000000b 6869")));
  ASSERT_TRUE(goaway.ok());
  EXPECT_EQ(goaway.value().last_stream_id, 3u);
  EXPECT_EQ(goaway.value().error_code, 11u);
  EXPECT_EQ(goaway.value().debug_data, "hi");

  auto reset = parse_http2_rst_stream(frame(Http2Type::RstStream, 0, 1, from_hex("00000005")));
  ASSERT_TRUE(reset.ok());
  EXPECT_EQ(reset.value(), 5u);

  const struct {
    const char* name;
    std::function<bool()> accepted;
  } refused[] = {
      {"settings not a multiple of 6",
       [] { return parse_http2_settings(frame(Http2Type::Settings, 0, 0, from_hex("0004 000100"))).ok(); }},
      {"settings on a stream",
       [] { return parse_http2_settings(frame(Http2Type::Settings, 0, 1, "")).ok(); }},
      {"settings ack with payload",
       [] {
         return parse_http2_settings(
                    frame(Http2Type::Settings, http2_flags::kAck, 0, from_hex("0004 00010000")))
             .ok();
       }},
      {"window update of 0",
       [] {
         return parse_http2_window_update(frame(Http2Type::WindowUpdate, 0, 0, from_hex("80000000"))).ok();
       }},
      {"window update of 3 bytes",
       [] {
         return parse_http2_window_update(frame(Http2Type::WindowUpdate, 0, 0, from_hex("000001"))).ok();
       }},
      {"padding longer than the frame",
       [] {
         return http2_data_content(frame(Http2Type::Data, http2_flags::kPadded, 1, from_hex("03 6162"))).ok();
       }},
      {"padded frame without pad length",
       [] { return http2_data_content(frame(Http2Type::Data, http2_flags::kPadded, 1, "")).ok(); }},
      {"goaway shorter than 8",
       [] { return parse_http2_goaway(frame(Http2Type::GoAway, 0, 0, from_hex("00000001"))).ok(); }},
      {"rst_stream of 5 bytes",
       [] { return parse_http2_rst_stream(frame(Http2Type::RstStream, 0, 1, from_hex("0000000100"))).ok(); }},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.accepted());
  }
}

TEST(Http2FrameCutter, CutsFramesFedByteByByteAndTogether) {
  const std::string stream = http2_settings({{4, 1}}) + http2_data(1, "hello") + http2_settings_ack();
  Http2FrameCutter cutter;
  std::vector<Http2Frame> frames;
  for (char byte : stream) {
    cutter.feed(std::string_view(&byte, 1));
    for (int k = 0; k < 4; ++k) {
      auto next = cutter.next();
      ASSERT_TRUE(next.ok()) << next.error();
      if (!next.value()) break;
      frames.push_back(std::move(*next.value()));
    }
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].header.type, static_cast<std::uint8_t>(Http2Type::Settings));
  EXPECT_EQ(frames[1].payload, "hello");
  EXPECT_EQ(frames[1].header.stream_id, 1u);
  EXPECT_EQ(frames[2].header.flags, http2_flags::kAck);
  EXPECT_EQ(cutter.buffered(), 0u);

  Http2FrameCutter together;
  together.feed(stream);
  for (int k = 0; k < 3; ++k) {
    auto next = together.next();
    ASSERT_TRUE(next.ok() && next.value());
  }
  auto end = together.next();
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end.value());
}

TEST(Http2FrameCutter, StaysFailedAfterAnOversizedFrame) {
  Http2FrameCutter cutter(16);
  cutter.feed(http2_data(1, std::string(17, 'x')));
  EXPECT_FALSE(cutter.next().ok());
  cutter.feed(http2_settings_ack());
  EXPECT_FALSE(cutter.next().ok());
}

}  // namespace
}  // namespace tessavo::ios::rsd
