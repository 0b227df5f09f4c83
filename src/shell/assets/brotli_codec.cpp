#include "src/shell/assets/brotli_codec.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <memory>

namespace tessavo::shell {

std::string brotli_compress(std::string_view input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()), '\0');
  if (out.empty()) out.resize(input.size() + 1024);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(std::string_view input, std::size_t max_output) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  // Start at the compressed size and grow as needed.
  std::string out;
  out.resize(std::max<std::size_t>(input.size(), 64));
  std::size_t written = 0;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(input.data());
  std::size_t avail_in = input.size();
  for (;;) {
    std::size_t avail_out = out.size() - written;
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + written;
    BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    written = out.size() - avail_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // trailing bytes after the stream
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      if (out.size() >= max_output) return std::nullopt;
      out.resize(std::min(max_output, out.size() * 2));
      continue;
    }
    return std::nullopt;  // error, or input ended inside the stream
  }
}

}  // namespace tessavo::shell
