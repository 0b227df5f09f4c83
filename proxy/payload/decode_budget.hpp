#pragma once
// What reading and keeping one captured body may cost. Each budget grows with the body and stops at a fixed
// ceiling, and is checked before the work it pays for: a few kilobytes of crafted input must not turn
// into gigabytes of records, JSON or text. Real traffic stays far below every one of them.
#include <algorithm>
#include <cstddef>

namespace tessavo::payload {

// `per_byte` bytes for each byte of the body, plus `slack`, and `ceiling` whatever its size (checked
// first, so that the product cannot overflow).
constexpr std::size_t proportional_budget(std::size_t size, std::size_t per_byte, std::size_t slack,
                                          std::size_t ceiling) {
  if (size >= ceiling / per_byte) return ceiling;
  return std::min(ceiling, size * per_byte + slack);
}

// Content decoding (request gzip; response gzip, brotli and zstd): at most 100 decoded bytes per
// encoded byte, and 1 MiB whatever the ratio, below the caller's ceiling. Real bodies compress a few
// times (our fixtures 1.2 to 3.5; 500 near-identical bundles 15); deflate reaches 1032 on a run of
// one byte, brotli and zstd far more.
inline constexpr std::size_t kMaxDecodedBytesPerEncodedByte = 100;
inline constexpr std::size_t kDecodedSizeFloor = 1u << 20;

constexpr std::size_t decoded_size_limit(std::size_t encoded_size, std::size_t ceiling) {
  return proportional_budget(encoded_size, kMaxDecodedBytesPerEncodedByte, kDecodedSizeFloor, ceiling);
}

// Measurement batches: the decoded records (each message's own size plus its strings' bytes) at most
// 32 bytes per body byte past 64 KiB, and 8 MiB in all; their JSON takes about four times as much.
// A real batch needs 6.5 bytes per byte (100 bundles of 12 events, 167 KB: 1.1 MB of records), so
// batches up to 1.2 MB decode; an empty bundle needs 664 bytes for its 2, an empty parameter 136.
inline constexpr std::size_t kBatchRecordBytesPerBodyByte = 32;
inline constexpr std::size_t kBatchRecordSlack = 64u << 10;
inline constexpr std::size_t kMaxBatchRecordBytes = 8u << 20;

constexpr std::size_t batch_record_budget(std::size_t body_size) {
  return proportional_budget(body_size, kBatchRecordBytesPerBodyByte, kBatchRecordSlack,
                             kMaxBatchRecordBytes);
}

// JSON values and distinct form names of one body. Their grammar already costs a byte or more of body
// per value (parsed, a value takes at most about 70 bytes, a form pair about 130), so what they lack
// is a ceiling: at most about 15 MB of parsed JSON or 30 MB of form pairs. 1,000 events sent as JSON
// (about 200 KB) hold some 13,000 values; a form hit has a few hundred names.
inline constexpr std::size_t kMaxBodyValues = 250'000;

// What a capture entry keeps of one body once it is read: its text (and for a request the parsed
// payload, as JSON text), counted as written in the entry's JSON, so that what is held and what goes
// to the window stay in proportion to what arrived. At most 200 bytes per byte that arrived, plus
// 4 KiB, and 4 MiB whatever the ratio; past it the payload is left out, then the text cut. A batch's JSON
// takes 12 bytes per body byte (its text and its payload), a gzipped one up to 176 (200 near-identical
// bundles: 22.7 KB keep 4.0 MB, the most of any body in our tests); an empty bundle of 4 bytes keeps 875.
inline constexpr std::size_t kKeptBytesPerArrivedByte = 200;
inline constexpr std::size_t kKeptBytesSlack = 4u << 10;
inline constexpr std::size_t kMaxKeptBodyBytes = 4u << 20;

constexpr std::size_t kept_text_limit(std::size_t arrived_size) {
  return proportional_budget(arrived_size, kKeptBytesPerArrivedByte, kKeptBytesSlack, kMaxKeptBodyBytes);
}

}  // namespace tessavo::payload
