#pragma once
// The zip format's records, read from bytes: the end of central directory record (searched backwards
// across the comment), the zip64 locator and end record, the central directory's entries with their
// zip64 extra fields, and a local header. No I/O here: zip_archive reads the bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "android/apk/zip_limits.hpp"
#include "common/result.hpp"

namespace tessavo::android::apk {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentLength = 0xFFFF;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr std::size_t kCentralHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;

// General-purpose flag bits.
constexpr std::uint16_t kFlagEncrypted = 0x0001;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kFlagStrongEncryption = 0x0040;

struct EndRecord {
  std::uint64_t position = 0;  // where the record starts in the file
  std::uint32_t disk = 0;
  std::uint32_t directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;

  // A field at its maximum: the real value is in the zip64 end record.
  bool needs_zip64() const;
};

// `tail` holds the file's last bytes, starting at `tail_offset`. The record is the last signature
// whose comment fits inside the file.
Result<EndRecord> find_end_record(std::string_view tail, std::uint64_t tail_offset);

// True when the 20 bytes before the end record are a zip64 locator.
bool is_zip64_locator(std::string_view bytes);
// The zip64 end record's offset, from the locator.
Result<std::uint64_t> parse_zip64_locator(std::string_view bytes);
// Replaces the end record's counts, sizes and offsets with the zip64 end record's.
Status apply_zip64_end_record(std::string_view bytes, EndRecord& record);

// Refuses spanned archives and counts the limits do not allow.
Status check_end_record(const EndRecord& record, const ZipLimits& limits);

struct ZipEntry {
  std::string name;  // the stored bytes, compared exactly
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// Exactly `entry_count` entries from the directory's bytes, sizes and offset taken from the zip64
// extra field where the 32-bit fields are at their maximum.
Result<std::vector<ZipEntry>> parse_central_directory(std::string_view directory, std::uint64_t entry_count,
                                                      const ZipLimits& limits);

struct LocalHeader {
  std::uint16_t name_length = 0;
  std::uint16_t extra_length = 0;
};
// The fixed 30 bytes of a local header.
Result<LocalHeader> parse_local_header(std::string_view bytes);

}  // namespace tessavo::android::apk
