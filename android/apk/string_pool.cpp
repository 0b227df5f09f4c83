#include "android/apk/string_pool.hpp"

#include <fmt/format.h>

#include "android/apk/binary_xml_error.hpp"
#include "android/apk/little_endian.hpp"
#include "common/utf8.hpp"

namespace tessavo::android::apk {

namespace {

constexpr std::size_t kPoolHeaderSize = 28;
constexpr std::uint32_t kUtf8Flag = 0x100;

void append_utf8(std::uint32_t code_point, std::string& out) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// UTF-16 code units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::string_view units) {
  std::string out;
  out.reserve(units.size());
  const std::size_t count = units.size() / 2;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t unit = le16(units, 2 * i);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < count) {
      std::uint32_t low = le16(units, 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        ++i;
        continue;
      }
    }
    append_utf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, out);
  }
  return out;
}

[[noreturn]] void string_outside(std::uint32_t index) {
  fail(BinaryXmlErrorKind::BadStringPool, fmt::format("string {} runs past the end of the pool", index));
}

// A UTF-8 pool length: one byte, or two when the first has its high bit set.
std::size_t utf8_length(std::string_view strings, std::size_t& at, std::uint32_t index) {
  if (!fits(strings.size(), at, 1)) string_outside(index);
  std::size_t length = le8(strings, at++);
  if (length & 0x80) {
    if (!fits(strings.size(), at, 1)) string_outside(index);
    length = ((length & 0x7F) << 8) | le8(strings, at++);
  }
  return length;
}

}  // namespace

StringPool StringPool::parse(std::string_view chunk, std::size_t header_size) {
  if (header_size < kPoolHeaderSize)
    fail(BinaryXmlErrorKind::BadChunkHeader,
         fmt::format("a string pool header of {} bytes, at least {} needed", header_size, kPoolHeaderSize));
  const std::uint32_t string_count = le32(chunk, 8);
  const std::uint32_t style_count = le32(chunk, 12);
  const std::uint32_t flags = le32(chunk, 16);
  const std::uint32_t strings_start = le32(chunk, 20);
  const std::uint32_t styles_start = le32(chunk, 24);
  const std::uint64_t tables = (std::uint64_t{string_count} + style_count) * 4;
  if (!fits(chunk.size(), header_size, tables))
    fail(BinaryXmlErrorKind::BadStringPool,
         fmt::format("{} strings and {} styles do not fit in a pool of {} bytes", string_count, style_count,
                     chunk.size()));
  if (string_count > 0 && (strings_start < header_size + tables || strings_start > chunk.size()))
    fail(BinaryXmlErrorKind::BadStringPool,
         fmt::format("the strings start at {}, outside the pool of {} bytes", strings_start, chunk.size()));
  std::size_t strings_end = chunk.size();
  if (style_count > 0 && styles_start > strings_start && styles_start < strings_end)
    strings_end = styles_start;
  std::string_view strings =
      string_count > 0 ? chunk.substr(strings_start, strings_end - strings_start) : std::string_view();
  return StringPool(chunk.substr(header_size, std::size_t{string_count} * 4), strings, string_count,
                    (flags & kUtf8Flag) != 0);
}

std::string StringPool::at(std::uint32_t index) const {
  if (index >= count_)
    fail(BinaryXmlErrorKind::IndexOutOfRange,
         fmt::format("string index {} is past the pool of {} strings", index, count_));
  std::size_t at = le32(offsets_, std::size_t{index} * 4);
  if (utf8_) {
    utf8_length(strings_, at, index);  // the length in UTF-16 units, not needed here
    const std::size_t bytes = utf8_length(strings_, at, index);
    if (!fits(strings_.size(), at, bytes)) string_outside(index);
    return utf8_lossy(strings_.substr(at, bytes));
  }
  if (!fits(strings_.size(), at, 2)) string_outside(index);
  std::size_t units = le16(strings_, at);
  at += 2;
  if (units & 0x8000) {
    if (!fits(strings_.size(), at, 2)) string_outside(index);
    units = ((units & 0x7FFF) << 16) | le16(strings_, at);
    at += 2;
  }
  if (!fits(strings_.size(), at, std::uint64_t{units} * 2)) string_outside(index);
  return utf16_to_utf8(strings_.substr(at, units * 2));
}

}  // namespace tessavo::android::apk
