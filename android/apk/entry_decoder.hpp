#pragma once
// Decompresses one zip entry's data, fed in pieces, into memory: stored (0), deflate (8), bzip2 (12)
// and zstd (93). The output may not pass `output_limit` bytes; the limit is checked as the data comes,
// so a compression bomb stops at the limit instead of filling memory.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::android::apk {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kMethodBzip2 = 12;
constexpr std::uint16_t kMethodZstd = 93;

bool is_supported_method(std::uint16_t method);

class EntryDecoder {
 public:
  // The limit also bounds what is reserved up front.
  static Result<EntryDecoder> create(std::uint16_t method, std::uint64_t output_limit);

  EntryDecoder(EntryDecoder&&) noexcept;
  EntryDecoder& operator=(EntryDecoder&&) noexcept;
  ~EntryDecoder();

  // Decodes the next piece of compressed data. Input after the end of a deflate or bzip2 stream is
  // ignored; zstd goes on with the next frame, as its own tool does.
  Status feed(std::string_view input);
  // All input was fed: the compressed stream must have ended.
  Status finish();

  const std::string& output() const { return output_; }
  std::string take_output() { return std::move(output_); }

  class Codec;

 private:
  EntryDecoder(std::unique_ptr<Codec> codec, std::uint64_t output_limit);
  std::unique_ptr<Codec> codec_;
  std::uint64_t limit_;
  std::string output_;
};

}  // namespace tessavo::android::apk
