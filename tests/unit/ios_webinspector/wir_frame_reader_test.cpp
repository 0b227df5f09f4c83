#include "ios/webinspector/wir_frame_reader.hpp"

#include <gtest/gtest.h>

#include "ios/length_prefix.hpp"

namespace tessavo::ios::webinspector {
namespace {

std::vector<std::string> drain(WirFrameReader& reader) {
  std::vector<std::string> bodies;
  for (int k = 0; k < 16; ++k) {
    auto next = reader.next();
    if (!next.ok() || !next.value()) break;
    bodies.push_back(std::move(*next.value()));
  }
  return bodies;
}

TEST(WirFrameReader, KeepsPartialFramesAcrossFeedsWhereverTheyAreCut) {
  const std::string stream = encode_length_prefixed("first") + encode_length_prefixed("") +
                             encode_length_prefixed(std::string(300, 'z'));
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    SCOPED_TRACE(cut);
    WirFrameReader reader;
    reader.feed(std::string_view(stream).substr(0, cut));
    auto bodies = drain(reader);
    reader.feed(std::string_view(stream).substr(cut));
    for (auto& body : drain(reader)) bodies.push_back(std::move(body));
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0], "first");
    EXPECT_EQ(bodies[1], "");
    EXPECT_EQ(bodies[2], std::string(300, 'z'));
    EXPECT_FALSE(reader.mid_frame());
  }
}

TEST(WirFrameReader, ALengthOverTheCapFailsForGood) {
  WirFrameReader reader(16);
  reader.feed(encode_length_prefixed(std::string(16, 'a')));
  auto at_cap = reader.next();
  ASSERT_TRUE(at_cap.ok() && at_cap.value());

  reader.feed(std::string("\x00\x00\x00\x11", 4));
  auto over = reader.next();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "device announced a message of 17 bytes, more than the 16 allowed");
  reader.feed(encode_length_prefixed("ok"));
  EXPECT_FALSE(reader.next().ok());

  WirFrameReader full_range;
  full_range.feed("\xff\xff\xff\xff");
  EXPECT_FALSE(full_range.next().ok());
}

}  // namespace
}  // namespace tessavo::ios::webinspector
