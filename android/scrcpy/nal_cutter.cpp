#include "android/scrcpy/nal_cutter.hpp"

#include <algorithm>
#include <cstring>

namespace tessavo::android::scrcpy {

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// The lowest p >= from at which `zeros` zero bytes and then 01 begin, all within [0, size).
// memchr finds the rare 01 bytes fast; only those are checked for the zeros before them.
std::size_t find_start_code(const std::uint8_t* data, std::size_t size, std::size_t from, std::size_t zeros) {
  std::size_t one = from + zeros;
  while (one < size) {
    const void* hit = std::memchr(data + one, 0x01, size - one);
    if (hit == nullptr) return kNotFound;
    one = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    bool preceded_by_zeros = true;
    for (std::size_t k = 1; k <= zeros; ++k) preceded_by_zeros = preceded_by_zeros && data[one - k] == 0;
    if (preceded_by_zeros) return one - zeros;
    ++one;
  }
  return kNotFound;
}

}  // namespace

NalCutter::NalCutter() {
  pending_.reserve(kPendingInitialCapacity);
}

void NalCutter::clear() {
  pending_.clear();
  clean4_ = 0;
  clean3_ = 0;
}

std::size_t NalCutter::next_boundary(std::size_t cur) {
  const std::uint8_t* data = pending_.data();
  const std::size_t size = pending_.size();
  const std::size_t start = cur + kBoundarySearchOffset;

  const std::size_t from4 = std::max(start, clean4_);
  const std::size_t four = find_start_code(data, size, from4, 3);
  if (four != kNotFound) return four;
  // Every p with p + 3 inside the buffer was looked at; later bytes may still complete a code.
  clean4_ = std::max(from4, size - 3);

  const std::size_t from3 = std::max(start, clean3_);
  const std::size_t three = find_start_code(data, size, from3, 2);
  if (three != kNotFound) return three;
  clean3_ = std::max(from3, size - 2);
  return kNone;
}

void NalCutter::drop_front(std::size_t count) {
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count));
  clean4_ = clean4_ > count ? clean4_ - count : 0;
  clean3_ = clean3_ > count ? clean3_ - count : 0;
}

void NalCutter::feed(std::span<const std::uint8_t> read, const PieceHandler& on_piece) {
  pending_.insert(pending_.end(), read.begin(), read.end());

  std::size_t cur = 0;
  while (pending_.size() >= cur + kMinCutSpan) {
    const std::size_t boundary = next_boundary(cur);
    if (boundary == kNone) break;
    on_piece(PieceKind::Unit, std::span<const std::uint8_t>(pending_.data() + cur, boundary - cur));
    cur = boundary;
  }
  // Once per read, not once per unit: the remainder moves only once.
  if (cur > 0) drop_front(cur);

  if (pending_.size() > kPendingFlushLimit) {
    on_piece(PieceKind::Overflow, pending_);
    clear();
  }
}

}  // namespace tessavo::android::scrcpy
