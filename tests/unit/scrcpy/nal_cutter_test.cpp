// The cutting of the pending buffer: boundaries, the search start, the minimum span, codes split across
// reads and the flush at the limit, as a table of reads and the pieces they give.
#include "android/scrcpy/nal_cutter.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace tessavo::android::scrcpy {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}
Bytes fill(std::size_t count, std::uint8_t byte) {
  return Bytes(count, byte);
}
const Bytes kCode4 = {0, 0, 0, 1};
const Bytes kCode3 = {0, 0, 1};

// `count` reads of `size` bytes without any start code.
std::vector<Bytes> plain_reads(int count, std::size_t size) {
  return std::vector<Bytes>(static_cast<std::size_t>(count), fill(size, 0x5A));
}

struct Piece {
  PieceKind kind;
  Bytes bytes;
  bool operator==(const Piece&) const = default;
};

std::string describe(const Piece& piece) {
  return std::string(piece.kind == PieceKind::Unit ? "unit" : "overflow") + " of " +
         std::to_string(piece.bytes.size()) + " bytes";
}

struct Case {
  std::string name;
  std::vector<Bytes> reads;
  std::vector<Piece> pieces;  // everything handed out, in order
  Bytes pending;              // what is left for the next boundary or the final frame
};

Piece unit(Bytes bytes) {
  return {PieceKind::Unit, std::move(bytes)};
}

std::vector<Case> cases() {
  const Bytes sps = cat({kCode4, fill(9, 0x67)});
  const Bytes pps = cat({kCode4, fill(5, 0x68)});
  const Bytes long_payload = fill(100000, 0x41);
  std::vector<Bytes> long_unit_reads;
  const Bytes long_unit = cat({kCode4, long_payload});
  for (std::size_t at = 0; at < long_unit.size(); at += 65536) {
    long_unit_reads.emplace_back(
        long_unit.begin() + static_cast<std::ptrdiff_t>(at),
        long_unit.begin() + static_cast<std::ptrdiff_t>(std::min(at + 65536, long_unit.size())));
  }
  long_unit_reads.push_back(cat({kCode4, fill(8, 0x42)}));

  std::vector<Case> table = {
      {"two units in one read: the first goes, the second waits", {cat({sps, pps})}, {unit(sps)}, pps},
      {"a 3-byte code between 4-byte codes is no boundary",
       {cat({kCode4, fill(6, 0xAA), kCode3, fill(6, 0xBB), kCode4, fill(6, 0xCC)})},
       {unit(cat({kCode4, fill(6, 0xAA), kCode3, fill(6, 0xBB)}))},
       cat({kCode4, fill(6, 0xCC)})},
      {"a 3-byte code cuts when no 4-byte code follows",
       {cat({kCode4, fill(6, 0xAA), kCode3, fill(6, 0xBB)})},
       {unit(cat({kCode4, fill(6, 0xAA)}))},
       cat({kCode3, fill(6, 0xBB)})},
      {"a stream of 3-byte codes is cut at each",
       {cat({kCode3, fill(6, 0xAA), kCode3, fill(6, 0xBB), kCode3, fill(6, 0xCC)})},
       {unit(cat({kCode3, fill(6, 0xAA)})), unit(cat({kCode3, fill(6, 0xBB)}))},
       cat({kCode3, fill(6, 0xCC)})},
      {"a code one byte after the unit's start is no boundary",
       {cat({fill(1, 0x09), kCode3, fill(10, 0x10)})},
       {},
       cat({fill(1, 0x09), kCode3, fill(10, 0x10)})},
      {"a code two bytes after the unit's start is no boundary",
       {cat({fill(2, 0x09), kCode3, fill(10, 0x10)})},
       {},
       cat({fill(2, 0x09), kCode3, fill(10, 0x10)})},
      {"a code three bytes after the unit's start is no boundary",
       {cat({fill(3, 0x09), kCode3, fill(10, 0x10)})},
       {},
       cat({fill(3, 0x09), kCode3, fill(10, 0x10)})},
      {"a code four bytes after the unit's start is one",
       {cat({fill(4, 0x09), kCode3, fill(10, 0x10)})},
       {unit(fill(4, 0x09))},
       cat({kCode3, fill(10, 0x10)})},
      {"a 4-byte code three bytes in holds a 3-byte code four bytes in",
       {cat({fill(3, 0x09), kCode4, fill(10, 0x10)})},
       {unit(cat({fill(3, 0x09), {0}}))},
       cat({kCode3, fill(10, 0x10)})},
      {"fewer than eight bytes are not cut, the eighth lets the cut happen",
       {cat({kCode4, kCode3}), {0x41}},
       {unit(kCode4)},
       cat({kCode3, {0x41}})},
      {"a start code split over two reads",
       {cat({kCode4, fill(10, 0x21), {0, 0}}), cat({{0, 1}, fill(10, 0x22)})},
       {unit(cat({kCode4, fill(10, 0x21)}))},
       cat({kCode4, fill(10, 0x22)})},
      {"a unit longer than a read ends at the code of a later read",
       long_unit_reads,
       {unit(long_unit)},
       cat({kCode4, fill(8, 0x42)})},
      {"eight full reads without codes are exactly at the limit and stay",
       plain_reads(8, 65536),
       {},
       fill(524288, 0x5A)},
      {"the ninth read passes the limit and flushes everything",
       plain_reads(9, 65536),
       {{PieceKind::Overflow, fill(589824, 0x5A)}},
       {}},
  };
  return table;
}

TEST(ScrcpyNalCutter, CutsAsTheTableSays) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    NalCutter cutter;
    std::vector<Piece> pieces;
    for (const Bytes& read : c.reads) {
      cutter.feed(read, [&](PieceKind kind, std::span<const std::uint8_t> bytes) {
        pieces.push_back({kind, Bytes(bytes.begin(), bytes.end())});
      });
    }
    ASSERT_EQ(pieces.size(), c.pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_TRUE(pieces[i] == c.pieces[i])
          << "piece " << i << ": got " << describe(pieces[i]) << ", want " << describe(c.pieces[i]);
    }
    EXPECT_EQ(Bytes(cutter.pending().begin(), cutter.pending().end()), c.pending);
  }
}

TEST(ScrcpyNalCutter, StartsAfreshAfterAFlush) {
  // What was learnt while searching the flushed bytes must not hide the codes of the next read.
  NalCutter cutter;
  std::vector<Piece> pieces;
  auto record = [&](PieceKind kind, std::span<const std::uint8_t> bytes) {
    pieces.push_back({kind, Bytes(bytes.begin(), bytes.end())});
  };
  for (const Bytes& read : plain_reads(9, 65536)) cutter.feed(read, record);
  ASSERT_EQ(pieces.size(), 1u);
  cutter.feed(cat({kCode4, fill(6, 0x31), kCode4, fill(6, 0x32)}), record);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(pieces[1] == unit(cat({kCode4, fill(6, 0x31)})));
}

}  // namespace
}  // namespace tessavo::android::scrcpy
