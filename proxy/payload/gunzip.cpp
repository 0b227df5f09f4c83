#include "proxy/payload/gunzip.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace tessavo::payload {

BudgetedResult<std::string> gunzip(std::string_view compressed, std::size_t max_decoded_size) {
  z_stream stream{};
  // 16 + 15: a gzip wrapper and the largest window.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return make_error("gzip: cannot start the decoder");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  std::string out;
  std::array<char, 64 * 1024> chunk;
  std::size_t unread = compressed.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // zlib counts in uInt; feed very large inputs in slices.
    if (stream.avail_in == 0 && unread > 0) {
      stream.avail_in = static_cast<uInt>(std::min<std::size_t>(unread, 1u << 30));
      unread -= stream.avail_in;
    }
    stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
    stream.avail_out = static_cast<uInt>(chunk.size());
    status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = chunk.size() - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && !(status == Z_BUF_ERROR && produced > 0)) {
      std::string cause =
          status == Z_BUF_ERROR ? "stream ends early" : (stream.msg ? stream.msg : "corrupt data");
      inflateEnd(&stream);
      return make_error("gzip: " + cause);
    }
    if (produced > max_decoded_size - out.size()) {
      inflateEnd(&stream);
      return OverBudget{fmt::format("the gzip body decodes to more than {} bytes", max_decoded_size)};
    }
    out.append(chunk.data(), produced);
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace tessavo::payload
