#pragma once
// A zip archive read from a byte source: the end records and the central directory when opened, then
// entries looked up by their exact name and read, decompressed and CRC-checked, into memory.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "android/apk/byte_source.hpp"
#include "android/apk/zip_limits.hpp"
#include "android/apk/zip_records.hpp"
#include "common/result.hpp"

namespace tessavo::android::apk {

// An entry found readable, with where its data begins.
struct EntryLocation {
  const ZipEntry* entry = nullptr;
  std::uint64_t data_offset = 0;
};

class ZipArchive {
 public:
  // The source must outlive the archive.
  static Result<ZipArchive> open(const ByteSource& source, const ZipLimits& limits = {});

  // The entry whose stored name has exactly these bytes, or null.
  const ZipEntry* find(std::string_view name) const;
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Whether the entry can be read: not encrypted, a method we decode, a sound local header whose
  // name matches the directory's, and data that ends before the central directory.
  Result<EntryLocation> locate(const ZipEntry& entry) const;

  // The entry's bytes, decompressed and checked against the CRC-32 and the size the directory gives
  // (a data descriptor's sizes are the directory's too). An entry that declares more than `max_size`
  // bytes is refused before anything is read.
  Result<std::string> read(const EntryLocation& location, std::uint64_t max_size) const;

 private:
  ZipArchive(const ByteSource& source, std::uint64_t directory_offset, std::vector<ZipEntry> entries)
      : source_(&source), directory_offset_(directory_offset), entries_(std::move(entries)) {}

  const ByteSource* source_;
  std::uint64_t directory_offset_;
  std::vector<ZipEntry> entries_;
};

}  // namespace tessavo::android::apk
