#pragma once
// Binary property lists ("bplist00") written object by object, for shapes that no library writer
// makes: containers that several objects refer to, reference cycles, keys that are not text, lengths
// that run past the end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::testing {

// `value` in `width` bytes, most significant first.
inline std::string big_endian_bytes(std::uint64_t value, unsigned width) {
  std::string out(width, '\0');
  for (unsigned k = width; k-- > 0; value >>= 8) out[k] = static_cast<char>(value & 0xFF);
  return out;
}

// A marker: the type in the high nibble and a count in the low one, or 0xF there and the count as an
// integer object after it.
inline std::string bplist_marker(unsigned type, std::uint64_t count) {
  if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
  const unsigned log_width = count <= 0xFF ? 0 : count <= 0xFFFF ? 1 : count <= 0xFFFFFFFF ? 2 : 3;
  return std::string(1, static_cast<char>((type << 4) | 0xF)) + static_cast<char>(0x10 | log_width) +
         big_endian_bytes(count, 1u << log_width);
}

inline constexpr char kBplistTrue = '\x09';

inline std::string bplist_ascii(std::string_view text) {
  return bplist_marker(0x5, text.size()) + std::string(text);
}

inline std::string bplist_data(std::string_view bytes) {
  return bplist_marker(0x4, bytes.size()) + std::string(bytes);
}

// References are `ref_width` bytes wide; the list they go into must be written with the same width.
inline std::string bplist_array(const std::vector<std::uint64_t>& refs, unsigned ref_width) {
  std::string out = bplist_marker(0xA, refs.size());
  for (std::uint64_t ref : refs) out += big_endian_bytes(ref, ref_width);
  return out;
}

inline std::string bplist_dict(const std::vector<std::uint64_t>& keys,
                               const std::vector<std::uint64_t>& values, unsigned ref_width) {
  std::string out = bplist_marker(0xD, keys.size());
  for (std::uint64_t ref : keys) out += big_endian_bytes(ref, ref_width);
  for (std::uint64_t ref : values) out += big_endian_bytes(ref, ref_width);
  return out;
}

// The list of `objects` (each written whole, object k being reference k), `top` at the top, with
// references `ref_width` bytes wide and offsets four bytes wide.
inline std::string binary_plist(const std::vector<std::string>& objects, unsigned ref_width,
                                std::uint64_t top = 0) {
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    table += big_endian_bytes(out.size(), 4);
    out += object;
  }
  const std::uint64_t table_at = out.size();
  out += table;
  out += std::string(6, '\0');
  out.push_back(4);
  out.push_back(static_cast<char>(ref_width));
  out += big_endian_bytes(objects.size(), 8) + big_endian_bytes(top, 8) + big_endian_bytes(table_at, 8);
  return out;
}

// Objects `first` .. `first + levels - 1`: arrays that each refer `fan_out` times to the next, the last
// to object `first + levels` (which the caller adds). Once every reference is copied they expand to
// fan_out^levels copies of that object.
inline std::vector<std::string> bplist_shared_levels(std::uint64_t first, unsigned levels, unsigned fan_out,
                                                     unsigned ref_width) {
  std::vector<std::string> objects;
  for (std::uint64_t k = first; k < first + levels; ++k)
    objects.push_back(bplist_array(std::vector<std::uint64_t>(fan_out, k + 1), ref_width));
  return objects;
}

}  // namespace tessavo::testing
