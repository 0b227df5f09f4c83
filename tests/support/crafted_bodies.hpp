#pragma once
// Bodies crafted to cost far more to decode than their size, for the tests of the body budgets: a
// measurement batch of empty bundles, JSON of nested empty arrays, a zstd frame that claims a large
// window.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessavo::testing {

// `head`, then `piece` `count` times; by doubling, since the bodies run to tens of megabytes.
inline std::string head_and_repeats(std::string_view head, std::string_view piece, std::size_t count) {
  std::string out(head);
  const std::size_t size = head.size() + piece.size() * count;
  out.reserve(size);
  if (count > 0) out.append(piece);
  // Reserved: appending from its own bytes never moves them.
  while (out.size() < size)
    out.append(out.data() + head.size(), std::min(out.size() - head.size(), size - out.size()));
  return out;
}

// One bundle of protocol version 1 (so the body reads as a batch without a rule), then `count` empty
// bundles of two bytes each.
inline std::string empty_bundles(std::size_t count) {
  return head_and_repeats(std::string_view("\x0a\x02\x08\x01", 4), std::string_view("\x0a\x00", 2), count);
}

// "[[],[],...]" with `count` empty arrays, three bytes each.
inline std::string nested_empty_arrays(std::size_t count) {
  if (count == 0) return "[]";
  return head_and_repeats("[[]", ",[]", count - 1) + "]";
}

// A zstd frame of one raw block whose header claims a window of 2^window_log bytes and no content
// size, as a streamed frame does.
inline std::string zstd_frame_claiming_window(int window_log, std::string_view content) {
  std::string frame("\x28\xb5\x2f\xfd", 4);
  frame += '\0';                                       // no content size, windowed, no checksum
  frame += static_cast<char>((window_log - 10) << 3);  // window exponent, mantissa 0
  const std::size_t block = 1 | content.size() << 3;   // the last block, raw
  for (int shift : {0, 8, 16}) frame += static_cast<char>(block >> shift & 0xff);
  frame += content;
  return frame;
}

}  // namespace tessavo::testing
