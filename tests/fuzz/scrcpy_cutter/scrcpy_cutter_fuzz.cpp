// Fuzz target: the NAL cutter fed a stream in reads. The input is a list of records, each a control
// byte c: c >= 0xF0 is a full 64 KiB read of the byte c (no start codes, to reach the flush limit
// quickly); otherwise the next c + 1 input bytes are one read. The pieces must match a literal model
// of the cutting rules, and together with what is pending give back every byte fed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "android/scrcpy/nal_cutter.hpp"

namespace {

using namespace tessavo::android::scrcpy;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFullRead = 65536;
constexpr std::uint8_t kFullReadMarker = 0xF0;
constexpr int kMaxFullReads = 12;  // enough to pass the flush limit once

void check(bool condition) {
  if (!condition) std::abort();
}

struct Piece {
  PieceKind kind;
  Bytes bytes;
  bool operator==(const Piece&) const = default;
};

const std::uint8_t kCode4[] = {0, 0, 0, 1};
const std::uint8_t kCode3[] = {0, 0, 1};

// The lowest p >= from at which `code` begins entirely inside `data`.
std::size_t find(const Bytes& data, std::size_t from, const std::uint8_t* code, std::size_t length) {
  if (from >= data.size()) return SIZE_MAX;
  const void* hit = memmem(data.data() + from, data.size() - from, code, length);
  return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data.data()) : SIZE_MAX;
}

// The cutting rules as plainly as they can be written, without any of the cutter's shortcuts.
class Model {
 public:
  void feed(const Bytes& read, std::vector<Piece>& out) {
    pending_.insert(pending_.end(), read.begin(), read.end());
    std::size_t cur = 0;
    while (pending_.size() >= cur + 8) {
      std::size_t p = find(pending_, cur + 4, kCode4, 4);
      if (p == SIZE_MAX) p = find(pending_, cur + 4, kCode3, 3);
      if (p == SIZE_MAX) break;
      out.push_back({PieceKind::Unit, Bytes(pending_.begin() + cur, pending_.begin() + p)});
      cur = p;
    }
    pending_.erase(pending_.begin(), pending_.begin() + cur);
    if (pending_.size() > 0x80000) {
      out.push_back({PieceKind::Overflow, pending_});
      pending_.clear();
    }
  }
  const Bytes& pending() const { return pending_; }

 private:
  Bytes pending_;
};

bool starts_with_code(const std::uint8_t* at, std::size_t available) {
  return (available >= 3 && std::memcmp(at, kCode3, 3) == 0) ||
         (available >= 4 && std::memcmp(at, kCode4, 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  NalCutter cutter;
  Model model;
  Bytes fed;
  std::vector<Piece> pieces;
  std::vector<Piece> expected;
  int full_reads = 0;

  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t control = data[at++];
    Bytes read;
    if (control >= kFullReadMarker) {
      if (++full_reads > kMaxFullReads) break;
      read.assign(kFullRead, control);
    } else {
      const std::size_t length = std::min<std::size_t>(control + 1u, size - at);
      if (length == 0) break;
      read.assign(data + at, data + at + length);
      at += length;
    }
    fed.insert(fed.end(), read.begin(), read.end());
    cutter.feed(read, [&](PieceKind kind, std::span<const std::uint8_t> bytes) {
      if (kind == PieceKind::Overflow) {
        // Only a buffer past the limit is flushed, and it grew by this one read at most.
        check(bytes.size() > kPendingFlushLimit && bytes.size() <= kPendingFlushLimit + read.size());
      }
      pieces.push_back({kind, Bytes(bytes.begin(), bytes.end())});
    });
    check(cutter.pending().size() <= kPendingFlushLimit);
    const std::size_t checked = expected.size();
    model.feed(read, expected);
    check(pieces.size() == expected.size());
    for (std::size_t i = checked; i < pieces.size(); ++i) check(pieces[i] == expected[i]);
    check(Bytes(cutter.pending().begin(), cutter.pending().end()) == model.pending());
  }

  // Every byte comes out once, in order.
  Bytes joined;
  for (const Piece& piece : pieces) joined.insert(joined.end(), piece.bytes.begin(), piece.bytes.end());
  joined.insert(joined.end(), cutter.pending().begin(), cutter.pending().end());
  check(joined == fed);

  // A unit spans from one boundary to the next: a start code follows it, and none of the 4-byte codes
  // it holds starts four or more bytes in.
  std::size_t offset = 0;
  for (const Piece& piece : pieces) {
    const std::size_t end = offset + piece.bytes.size();
    if (piece.kind == PieceKind::Unit) {
      check(piece.bytes.size() >= 4);
      check(starts_with_code(fed.data() + end, fed.size() - end));
      for (std::size_t p = 4; p + 4 <= piece.bytes.size(); ++p)
        check(std::memcmp(piece.bytes.data() + p, kCode4, 4) != 0);
    }
    offset = end;
  }
  return 0;
}
