#pragma once
// The `scrcpy-frame` payload, {data: the unit's bytes as numbers, timestamp: the frame's sequence
// number}, built into one Json that is reused from frame to frame: a frame then costs neither an
// allocation nor the teardown of the previous frame's numbers (one Json value per byte).
#include <cstdint>
#include <span>

#include "common/json.hpp"

namespace tessavo::android::scrcpy {

class FramePayload {
 public:
  FramePayload();
  FramePayload(const FramePayload&) = delete;
  FramePayload& operator=(const FramePayload&) = delete;

  // The payload for this unit; valid until the next call.
  const Json& fill(std::span<const std::uint8_t> unit, std::uint64_t timestamp);

 private:
  Json payload_;
  Json::array_t* data_;
  Json* timestamp_;
};

}  // namespace tessavo::android::scrcpy
