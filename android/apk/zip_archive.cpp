#include "android/apk/zip_archive.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>

#include "android/apk/entry_decoder.hpp"
#include "android/apk/little_endian.hpp"

namespace tessavo::android::apk {

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

Result<std::string> read_bytes(const ByteSource& source, std::uint64_t offset, std::size_t length) {
  std::string bytes(length, '\0');
  if (auto read = source.read_at(offset, bytes.data(), length); !read) return make_error(read.error());
  return bytes;
}

// The end record, with the zip64 end record's values when the archive has one, and where the
// central directory must end (the record that follows it).
struct DirectoryBounds {
  EndRecord record;
  std::uint64_t directory_end = 0;
};

Result<DirectoryBounds> read_end_records(const ByteSource& source) {
  const std::uint64_t size = source.size();
  const std::size_t tail_length =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kEndRecordSize + kMaxCommentLength));
  auto tail = read_bytes(source, size - tail_length, tail_length);
  if (!tail) return make_error(tail.error());
  auto record = find_end_record(tail.value(), size - tail_length);
  if (!record) return make_error(record.error());
  DirectoryBounds bounds{record.value(), record.value().position};

  const std::uint64_t position = bounds.record.position;
  if (position >= kZip64LocatorSize) {
    auto locator = read_bytes(source, position - kZip64LocatorSize, kZip64LocatorSize);
    if (!locator) return make_error(locator.error());
    if (is_zip64_locator(locator.value())) {
      auto offset = parse_zip64_locator(locator.value());
      if (!offset) return make_error(offset.error());
      if (!fits(position - kZip64LocatorSize, offset.value(), kZip64EndRecordSize))
        return make_error("the zip64 end of central directory record lies outside the archive");
      auto end64 = read_bytes(source, offset.value(), kZip64EndRecordSize);
      if (!end64) return make_error(end64.error());
      if (auto applied = apply_zip64_end_record(end64.value(), bounds.record); !applied)
        return make_error(applied.error());
      bounds.directory_end = offset.value();
      return bounds;
    }
  }
  if (bounds.record.needs_zip64()) return make_error("the zip64 end of central directory locator is missing");
  return bounds;
}

}  // namespace

Result<ZipArchive> ZipArchive::open(const ByteSource& source, const ZipLimits& limits) {
  auto bounds = read_end_records(source);
  if (!bounds) return make_error(bounds.error());
  const EndRecord& record = bounds.value().record;
  if (auto checked = check_end_record(record, limits); !checked) return make_error(checked.error());
  if (!fits(bounds.value().directory_end, record.directory_offset, record.directory_size))
    return make_error("the central directory lies outside the archive");
  // Capped by check_end_record.
  auto directory =
      read_bytes(source, record.directory_offset, static_cast<std::size_t>(record.directory_size));
  if (!directory) return make_error(directory.error());
  auto entries = parse_central_directory(directory.value(), record.entries, limits);
  if (!entries) return make_error(entries.error());
  return ZipArchive(source, record.directory_offset, std::move(entries).value());
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [name](const ZipEntry& entry) { return entry.name == name; });
  return found == entries_.end() ? nullptr : &*found;
}

Result<EntryLocation> ZipArchive::locate(const ZipEntry& entry) const {
  if (entry.flags & (kFlagEncrypted | kFlagStrongEncryption)) return make_error("the entry is encrypted");
  if (!is_supported_method(entry.method))
    return make_error(fmt::format("unsupported compression method {}", entry.method));
  if (!fits(directory_offset_, entry.local_header_offset, kLocalHeaderSize))
    return make_error("the local header lies outside the archive");
  auto fixed = read_bytes(*source_, entry.local_header_offset, kLocalHeaderSize);
  if (!fixed) return make_error(fixed.error());
  auto header = parse_local_header(fixed.value());
  if (!header) return make_error(header.error());
  const std::uint64_t name_offset = entry.local_header_offset + kLocalHeaderSize;
  if (!fits(directory_offset_, name_offset, header.value().name_length + header.value().extra_length))
    return make_error("the local header runs into the central directory");
  auto name = read_bytes(*source_, name_offset, header.value().name_length);
  if (!name) return make_error(name.error());
  if (name.value() != entry.name) return make_error("the local header names another entry");
  const std::uint64_t data_offset = name_offset + header.value().name_length + header.value().extra_length;
  if (!fits(directory_offset_, data_offset, entry.compressed_size))
    return make_error("the entry's data runs into the central directory");
  return EntryLocation{&entry, data_offset};
}

Result<std::string> ZipArchive::read(const EntryLocation& location, std::uint64_t max_size) const {
  const ZipEntry& entry = *location.entry;
  if (entry.uncompressed_size > max_size)
    return make_error(fmt::format("the entry declares {} bytes, more than the limit of {}",
                                  entry.uncompressed_size, max_size));
  if (entry.method == kMethodStored && entry.compressed_size != entry.uncompressed_size)
    return make_error("a stored entry whose sizes differ");
  auto decoder = EntryDecoder::create(entry.method, entry.uncompressed_size);
  if (!decoder) return make_error(decoder.error());

  std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size, kReadPiece)),
                    '\0');
  for (std::uint64_t done = 0; done < entry.compressed_size;) {
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(entry.compressed_size - done, piece.size()));
    if (auto read = source_->read_at(location.data_offset + done, piece.data(), length); !read)
      return make_error(read.error());
    if (auto fed = decoder.value().feed(std::string_view(piece.data(), length)); !fed)
      return make_error(fed.error());
    done += length;
  }
  if (auto finished = decoder.value().finish(); !finished) return make_error(finished.error());

  std::string bytes = decoder.value().take_output();
  if (bytes.size() != entry.uncompressed_size)
    return make_error(fmt::format("the data decompresses to {} bytes, not the {} the archive declares",
                                  bytes.size(), entry.uncompressed_size));
  const auto crc =
      static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  if (crc != entry.crc32)
    return make_error(
        fmt::format("CRC-32 mismatch: the data has {:08x}, the archive declares {:08x}", crc, entry.crc32));
  return bytes;
}

}  // namespace tessavo::android::apk
