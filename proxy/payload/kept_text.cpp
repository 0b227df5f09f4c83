#include "proxy/payload/kept_text.hpp"

#include <algorithm>

namespace tessavo::payload {
namespace {

// Bytes a character takes in JSON text, as our writer and the JSON library write it.
std::size_t written_size(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\f':
    case '\n':
    case '\r':
    case '\t':
      return 2;
    default:
      return c < 0x20 ? 6 : 1;
  }
}

// The length of the UTF-8 sequence that begins with `lead`; 1 for a byte that begins none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

KeptText fit_json_text(std::string_view text, std::size_t limit) {
  KeptText kept;
  const char* const data = text.data();
  while (kept.bytes < text.size()) {
    const auto lead = static_cast<unsigned char>(data[kept.bytes]);
    std::size_t length = 1;
    std::size_t size = written_size(lead);
    if (lead >= 0x80) {
      length = std::min(sequence_length(lead), text.size() - kept.bytes);
      size = length;
    }
    if (size > limit - kept.written) {
      kept.whole = false;
      return kept;
    }
    kept.bytes += length;
    kept.written += size;
  }
  return kept;
}

}  // namespace tessavo::payload
