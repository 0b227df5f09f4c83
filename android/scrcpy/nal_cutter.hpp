#pragma once
// Cuts an H.264 Annex-B byte stream into NAL units as it arrives, one read at a time. Pure byte work:
// the stream reader feeds it what the socket gave and forwards every piece it hands out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tessavo::android::scrcpy {

// Room the pending buffer starts with; reads never make it reallocate (see kPendingFlushLimit).
inline constexpr std::size_t kPendingInitialCapacity = 1024 * 1024;
// More pending bytes than this without a boundary are flushed as one piece, so a stream without
// start codes keeps memory bounded.
inline constexpr std::size_t kPendingFlushLimit = 0x80000;
// No cut is tried until the unit being assembled has this many bytes.
inline constexpr std::size_t kMinCutSpan = 8;
// A boundary is looked for this far after the unit's start, past its own start code.
inline constexpr std::size_t kBoundarySearchOffset = 4;

enum class PieceKind {
  Unit,      // from the unit's start up to the next start code
  Overflow,  // the whole pending buffer, flushed at the limit
};

// What `feed` hands out. The bytes point into the pending buffer and are valid only during the call.
using PieceHandler = std::function<void(PieceKind, std::span<const std::uint8_t>)>;

class NalCutter {
 public:
  NalCutter();

  // Appends one read and hands out every unit that is now complete (a start code follows it), in
  // stream order; then, when more than kPendingFlushLimit bytes are still pending, the whole pending
  // buffer as one Overflow piece.
  void feed(std::span<const std::uint8_t> read, const PieceHandler& on_piece);

  // The bytes received and not handed out; the first one starts the unit being assembled.
  std::span<const std::uint8_t> pending() const { return pending_; }
  void clear();

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The next boundary after the unit starting at `cur`: the first 4-byte start code, or only when
  // there is none in the whole buffer, the first 3-byte one. kNone when there is neither.
  std::size_t next_boundary(std::size_t cur);
  void drop_front(std::size_t count);

  std::vector<std::uint8_t> pending_;
  // Positions below these (and at or after the search start) are known not to begin a 4-byte or a
  // 3-byte start code, so growing units are not rescanned on every read.
  std::size_t clean4_ = 0;
  std::size_t clean3_ = 0;
};

}  // namespace tessavo::android::scrcpy
