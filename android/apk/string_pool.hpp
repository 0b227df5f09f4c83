#pragma once
// The string pool of an Android binary XML document: UTF-8 or UTF-16 strings, each with its length
// in front in that encoding's one- or two-unit form. Strings are decoded when asked for, so a pool
// with many strings costs nothing until they are used.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessavo::android::apk {

class StringPool {
 public:
  // `chunk` is the whole pool chunk, header included; its chunk header was checked by the caller.
  // Throws BinaryXmlFailure when the pool's tables do not fit in it.
  static StringPool parse(std::string_view chunk, std::size_t header_size);

  std::uint32_t size() const { return count_; }
  bool utf8() const { return utf8_; }

  // The string as UTF-8 (damaged sequences replaced by U+FFFD). Throws BinaryXmlFailure for an index
  // past the pool or a string that runs out of it.
  std::string at(std::uint32_t index) const;

 private:
  StringPool(std::string_view offsets, std::string_view strings, std::uint32_t count, bool utf8)
      : offsets_(offsets), strings_(strings), count_(count), utf8_(utf8) {}

  std::string_view offsets_;
  std::string_view strings_;
  std::uint32_t count_;
  bool utf8_;
};

}  // namespace tessavo::android::apk
