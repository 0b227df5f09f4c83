#pragma once
// Zip archives written byte by byte for the reader's tests, with the knobs the tests turn: the
// method, the flags, a wrong CRC or size, a data descriptor, a local header of another name, zip64
// records, a comment.
#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavo::android::apk::testing {

inline void put16(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 2; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put32(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

inline std::string raw_deflate(std::string_view data, int level = 6) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

inline std::string bzip2(std::string_view data) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2");
  out.resize(size);
  return out;
}

inline std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("zstd");
  out.resize(size);
  return out;
}

inline std::string compress(std::uint16_t method, std::string_view data) {
  switch (method) {
    case 0:
      return std::string(data);
    case 8:
      return raw_deflate(data);
    case 12:
      return bzip2(data);
    case 93:
      return zstd(data);
    default:
      throw std::runtime_error("no compressor for this method");
  }
}

struct ZipItem {
  ZipItem(std::string entry_name, std::string entry_data, std::uint16_t entry_method = 0)
      : name(std::move(entry_name)), data(std::move(entry_data)), method(entry_method) {}

  std::string name;
  std::string data;  // uncompressed
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  // Replacements for what the builder would write.
  std::optional<std::string> compressed;
  std::optional<std::uint32_t> crc;
  std::optional<std::uint64_t> declared_size;
  std::optional<std::string> local_name;
  // Sizes and CRC after the data instead of in the local header (flag bit 3).
  bool data_descriptor = false;
};

struct ZipLayout {
  // Every size and offset in zip64 fields, with the zip64 end record and its locator.
  bool zip64 = false;
  std::string comment;
};

inline std::string build_zip(const std::vector<ZipItem>& items, const ZipLayout& layout = {}) {
  std::string out;
  std::string directory;
  for (const auto& item : items) {
    const std::string data = item.compressed ? *item.compressed : compress(item.method, item.data);
    const std::uint32_t crc = item.crc ? *item.crc : crc_of(item.data);
    const std::uint64_t size = item.declared_size ? *item.declared_size : item.data.size();
    const std::uint16_t flags = item.flags | (item.data_descriptor ? 0x0008 : 0);
    const std::uint64_t offset = out.size();
    const std::string local_name = item.local_name ? *item.local_name : item.name;

    put32(out, 0x04034b50);
    put16(out, layout.zip64 ? 45 : 20);
    put16(out, flags);
    put16(out, item.method);
    put32(out, 0);  // time and date
    put32(out, item.data_descriptor ? 0 : crc);
    put32(out, item.data_descriptor ? 0 : data.size());
    put32(out, item.data_descriptor ? 0 : size);
    put16(out, local_name.size());
    put16(out, 0);
    out += local_name;
    out += data;
    if (item.data_descriptor) {
      put32(out, 0x08074b50);
      put32(out, crc);
      put32(out, data.size());
      put32(out, size);
    }

    std::string extra;
    if (layout.zip64) {
      put16(extra, 0x0001);
      put16(extra, 24);
      put64(extra, size);
      put64(extra, data.size());
      put64(extra, offset);
    }
    put32(directory, 0x02014b50);
    put16(directory, layout.zip64 ? 45 : 20);
    put16(directory, layout.zip64 ? 45 : 20);
    put16(directory, flags);
    put16(directory, item.method);
    put32(directory, 0);
    put32(directory, crc);
    put32(directory, layout.zip64 ? 0xFFFFFFFF : data.size());
    put32(directory, layout.zip64 ? 0xFFFFFFFF : size);
    put16(directory, item.name.size());
    put16(directory, extra.size());
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, layout.zip64 ? 0xFFFFFFFF : offset);
    directory += item.name;
    directory += extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  if (layout.zip64) {
    const std::uint64_t end64 = out.size();
    put32(out, 0x06064b50);
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, items.size());
    put64(out, items.size());
    put64(out, directory.size());
    put64(out, directory_offset);
    put32(out, 0x07064b50);
    put32(out, 0);
    put64(out, end64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, layout.zip64 ? 0xFFFF : items.size());
  put16(out, layout.zip64 ? 0xFFFF : items.size());
  put32(out, layout.zip64 ? 0xFFFFFFFF : directory.size());
  put32(out, layout.zip64 ? 0xFFFFFFFF : directory_offset);
  put16(out, layout.comment.size());
  out += layout.comment;
  return out;
}

}  // namespace tessavo::android::apk::testing
