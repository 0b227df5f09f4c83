#pragma once
// Request bodies crafted to cost far more to decode than their size, for the tests of the body
// budgets: a measurement batch of empty bundles and JSON of nested empty arrays.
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

}  // namespace tessavo::testing
