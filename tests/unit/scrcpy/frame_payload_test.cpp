// The reused frame payload: each fill gives exactly that unit's bytes and timestamp, whatever the
// units before it were.
#include "android/scrcpy/frame_payload.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessavo::android::scrcpy {
namespace {

TEST(ScrcpyFramePayload, EachFillShowsOnlyItsUnit) {
  struct Fill {
    std::vector<std::uint8_t> unit;
    std::uint64_t timestamp;
    const char* json;
  };
  const Fill fills[] = {
      {{0, 0, 0, 1, 0x67}, 0, R"({"data":[0,0,0,1,103],"timestamp":0})"},
      {{0, 0, 1}, 1, R"({"data":[0,0,1],"timestamp":1})"},  // shorter than the one before
      {{0, 0, 0, 1, 0x65, 0xFF, 0x80}, 2, R"({"data":[0,0,0,1,101,255,128],"timestamp":2})"},
      {{}, 18446744073709551615u, R"({"data":[],"timestamp":18446744073709551615})"},
  };
  FramePayload payload;
  for (const Fill& fill : fills) {
    SCOPED_TRACE(fill.json);
    EXPECT_EQ(dump_json(payload.fill(fill.unit, fill.timestamp)), fill.json);
  }
}

}  // namespace
}  // namespace tessavo::android::scrcpy
