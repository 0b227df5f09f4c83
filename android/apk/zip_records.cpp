#include "android/apk/zip_records.hpp"

#include <fmt/format.h>

#include <optional>
#include <unordered_set>

#include "android/apk/little_endian.hpp"
#include "common/utf8.hpp"

namespace tessavo::android::apk {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;

// Reads the zip64 extra field's values in their fixed order, for the fields that need one.
class Zip64Extra {
 public:
  explicit Zip64Extra(std::string_view extra) {
    std::size_t at = 0;
    // Malformed fields after the zip64 one are no concern of ours: only the zip64 field is read.
    while (fits(extra.size(), at, 4)) {
      std::uint16_t id = le16(extra, at);
      std::uint16_t size = le16(extra, at + 2);
      if (!fits(extra.size(), at + 4, size)) break;
      if (id == kZip64ExtraId) {
        data_ = extra.substr(at + 4, size);
        return;
      }
      at += 4 + size;
    }
  }
  // The next 64-bit value when `field` is at its 32-bit maximum; the field itself otherwise.
  bool widen(std::uint64_t& field) {
    if (field != kMax32) return true;
    if (!fits(data_.size(), used_, 8)) return false;
    field = le64(data_, used_);
    used_ += 8;
    return true;
  }

 private:
  std::string_view data_;
  std::size_t used_ = 0;
};

std::string printable(std::string_view name) {
  return utf8_lossy(name);
}

}  // namespace

bool EndRecord::needs_zip64() const {
  return disk == kMax16 || directory_disk == kMax16 || entries_on_disk == kMax16 || entries == kMax16 ||
         directory_size == kMax32 || directory_offset == kMax32;
}

Result<EndRecord> find_end_record(std::string_view tail, std::uint64_t tail_offset) {
  // A comment may hold the signature too: a record whose comment ends exactly at the end of the file
  // is preferred to one whose comment merely fits.
  std::optional<std::size_t> fitting;
  if (tail.size() >= kEndRecordSize) {
    for (std::size_t at = tail.size() - kEndRecordSize + 1; at-- > 0;) {
      if (le32(tail, at) != kEndSignature) continue;
      const std::size_t comment_end = at + kEndRecordSize + le16(tail, at + 20);
      if (comment_end == tail.size()) {
        fitting = at;
        break;
      }
      if (comment_end < tail.size() && !fitting) fitting = at;
    }
  }
  if (!fitting) return make_error("not a zip archive: no end of central directory record");
  const std::size_t at = *fitting;
  EndRecord record;
  record.position = tail_offset + at;
  record.disk = le16(tail, at + 4);
  record.directory_disk = le16(tail, at + 6);
  record.entries_on_disk = le16(tail, at + 8);
  record.entries = le16(tail, at + 10);
  record.directory_size = le32(tail, at + 12);
  record.directory_offset = le32(tail, at + 16);
  return record;
}

bool is_zip64_locator(std::string_view bytes) {
  return bytes.size() >= kZip64LocatorSize && le32(bytes, 0) == kZip64LocatorSignature;
}

Result<std::uint64_t> parse_zip64_locator(std::string_view bytes) {
  if (!is_zip64_locator(bytes)) return make_error("damaged zip64 end of central directory locator");
  if (le32(bytes, 4) != 0 || le32(bytes, 16) > 1)
    return make_error("spanned (multi-disk) archives are not supported");
  return le64(bytes, 8);
}

Status apply_zip64_end_record(std::string_view bytes, EndRecord& record) {
  if (bytes.size() < kZip64EndRecordSize || le32(bytes, 0) != kZip64EndSignature)
    return make_error("damaged zip64 end of central directory record");
  record.disk = le32(bytes, 16);
  record.directory_disk = le32(bytes, 20);
  record.entries_on_disk = le64(bytes, 24);
  record.entries = le64(bytes, 32);
  record.directory_size = le64(bytes, 40);
  record.directory_offset = le64(bytes, 48);
  return ok_status();
}

Status check_end_record(const EndRecord& record, const ZipLimits& limits) {
  if (record.disk != 0 || record.directory_disk != 0 || record.entries_on_disk != record.entries)
    return make_error("spanned (multi-disk) archives are not supported");
  if (record.entries > limits.max_entries)
    return make_error(fmt::format("the central directory lists {} entries, more than the limit of {}",
                                  record.entries, limits.max_entries));
  if (record.directory_size > limits.max_directory_size)
    return make_error(fmt::format("the central directory of {} bytes is larger than the limit of {}",
                                  record.directory_size, limits.max_directory_size));
  if (record.directory_size / kCentralHeaderSize < record.entries)
    return make_error(fmt::format("a central directory of {} bytes cannot hold {} entries",
                                  record.directory_size, record.entries));
  return ok_status();
}

Result<std::vector<ZipEntry>> parse_central_directory(std::string_view directory, std::uint64_t entry_count,
                                                      const ZipLimits& limits) {
  if (entry_count > limits.max_entries || entry_count > directory.size() / kCentralHeaderSize)
    return make_error(
        fmt::format("a central directory of {} bytes cannot hold {} entries", directory.size(), entry_count));
  std::vector<ZipEntry> entries;
  entries.reserve(entry_count);
  std::unordered_set<std::string_view> names;
  std::size_t at = 0;
  for (std::uint64_t index = 0; index < entry_count; ++index) {
    if (!fits(directory.size(), at, kCentralHeaderSize) || le32(directory, at) != kCentralSignature)
      return make_error(
          fmt::format("damaged central directory: entry {} of {} is missing", index + 1, entry_count));
    const std::size_t name_length = le16(directory, at + 28);
    const std::size_t extra_length = le16(directory, at + 30);
    const std::size_t comment_length = le16(directory, at + 32);
    const std::size_t variable = name_length + extra_length + comment_length;
    if (!fits(directory.size(), at + kCentralHeaderSize, variable))
      return make_error(fmt::format("damaged central directory: entry {} runs past its end", index + 1));
    if (name_length > limits.max_name_length)
      return make_error(fmt::format("entry {} has a name of {} bytes, longer than the limit of {}", index + 1,
                                    name_length, limits.max_name_length));
    ZipEntry entry;
    entry.flags = le16(directory, at + 8);
    entry.method = le16(directory, at + 10);
    entry.crc32 = le32(directory, at + 16);
    entry.compressed_size = le32(directory, at + 20);
    entry.uncompressed_size = le32(directory, at + 24);
    entry.local_header_offset = le32(directory, at + 42);
    std::uint64_t disk = le16(directory, at + 34);
    entry.name.assign(directory.substr(at + kCentralHeaderSize, name_length));
    Zip64Extra extra(directory.substr(at + kCentralHeaderSize + name_length, extra_length));
    // The zip64 field holds only the values whose 32-bit field is at its maximum, in this order.
    if (!extra.widen(entry.uncompressed_size) || !extra.widen(entry.compressed_size) ||
        !extra.widen(entry.local_header_offset))
      return make_error(fmt::format("entry \"{}\" lacks its zip64 sizes", printable(entry.name)));
    if (disk != 0 && disk != kMax16) return make_error("spanned (multi-disk) archives are not supported");
    entries.push_back(std::move(entry));
    at += kCentralHeaderSize + variable;
  }
  for (const auto& entry : entries) {
    if (!names.insert(entry.name).second)
      return make_error(fmt::format("duplicate entry name \"{}\"", printable(entry.name)));
  }
  return entries;
}

Result<LocalHeader> parse_local_header(std::string_view bytes) {
  if (bytes.size() < kLocalHeaderSize || le32(bytes, 0) != kLocalSignature)
    return make_error("damaged local header");
  return LocalHeader{le16(bytes, 26), le16(bytes, 28)};
}

}  // namespace tessavo::android::apk
