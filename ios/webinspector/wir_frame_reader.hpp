#pragma once
// Cuts Web Inspector frames (4-byte big-endian length, then that many bytes) from a stream that
// arrives in pieces. A frame that is still incomplete stays here between reads, so a read given up
// halfway (a timer ran out) leaves the stream in step: the next read goes on where it stopped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios::webinspector {

// A page's answer to the DevTools client travels in one frame; a heap snapshot or a large response
// body can run to tens of MiB. Past 64 MiB the length is taken as corrupt rather than allocated.
inline constexpr std::uint32_t kMaxWirFrame = 64u << 20;

class WirFrameReader {
 public:
  explicit WirFrameReader(std::uint32_t max_frame = kMaxWirFrame) : max_frame_(max_frame) {}

  void feed(std::string_view bytes);
  // The next whole frame's body; none while it is incomplete. A length above the cap fails, and
  // every later call fails the same way: the bytes after it cannot be framed any more.
  Result<std::optional<std::string>> next();
  // Whether part of a frame is waiting for the rest.
  bool mid_frame() const { return buffer_.size() > start_; }

 private:
  std::uint32_t max_frame_;
  std::string buffer_;
  std::size_t start_ = 0;  // frames before it were handed out; dropped on the next feed
  std::optional<std::string> failure_;
};

}  // namespace tessavo::ios::webinspector
