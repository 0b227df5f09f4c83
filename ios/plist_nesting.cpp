#include "ios/plist_nesting.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace tessavo::ios {

bool xml_plist_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    std::string_view rest = text.substr(i);
    std::string_view end_mark = ">";
    if (rest.starts_with("<!--")) {
      end_mark = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      end_mark = "]]>";
    }
    std::size_t end = text.find(end_mark, i + 1);
    if (end == std::string_view::npos) return true;  // unterminated: the reader refuses it
    std::string_view tag = text.substr(i + 1, end - i - 1);
    i = end + end_mark.size();
    if (end_mark != ">" || tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    const bool closing = tag[0] == '/';
    const bool self_closing = tag.back() == '/';
    std::string_view name = tag.substr(closing ? 1 : 0);
    name = name.substr(0, name.find_first_of(" \t\r\n/"));
    if (name != "dict" && name != "array") continue;
    if (closing) {
      --depth;
    } else if (!self_closing && ++depth > max_depth) {
      return false;
    }
  }
  return true;
}

namespace {

struct BinaryLayout {
  std::string_view bytes;
  unsigned offset_size = 0;
  unsigned ref_size = 0;
  std::uint64_t object_count = 0;
  std::uint64_t top = 0;
  std::uint64_t table = 0;
};

std::optional<std::uint64_t> big_endian(std::string_view bytes, std::uint64_t at, unsigned size) {
  if (size == 0 || size > 8 || at > bytes.size() || bytes.size() - at < size) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned k = 0; k < size; ++k) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + k]);
  return value;
}

std::optional<BinaryLayout> read_layout(std::string_view bytes) {
  constexpr std::size_t kHeader = 8, kTrailer = 32;
  if (bytes.size() < kHeader + kTrailer) return std::nullopt;
  const std::uint64_t t = bytes.size() - kTrailer;
  BinaryLayout layout;
  layout.bytes = bytes;
  layout.offset_size = static_cast<std::uint8_t>(bytes[t + 6]);
  layout.ref_size = static_cast<std::uint8_t>(bytes[t + 7]);
  layout.object_count = *big_endian(bytes, t + 8, 8);
  layout.top = *big_endian(bytes, t + 16, 8);
  layout.table = *big_endian(bytes, t + 24, 8);
  if (layout.offset_size == 0 || layout.offset_size > 8 || layout.ref_size == 0 || layout.ref_size > 8) {
    return std::nullopt;
  }
  if (layout.top >= layout.object_count || layout.table >= t ||
      layout.object_count > (t - layout.table) / layout.offset_size) {
    return std::nullopt;
  }
  return layout;
}

std::optional<std::uint64_t> object_offset(const BinaryLayout& layout, std::uint64_t object) {
  auto offset = big_endian(layout.bytes, layout.table + object * layout.offset_size, layout.offset_size);
  if (!offset || *offset >= layout.table) return std::nullopt;
  return offset;
}

// The length of an object from its marker's low nibble, or from the integer after it.
std::optional<std::pair<std::uint64_t, std::uint64_t>> counted_payload(const BinaryLayout& layout,
                                                                       std::uint64_t offset) {
  std::uint64_t count = static_cast<std::uint8_t>(layout.bytes[offset]) & 0x0F;
  std::uint64_t at = offset + 1;
  if (count == 0x0F) {
    if (at >= layout.table) return std::nullopt;
    const auto int_marker = static_cast<std::uint8_t>(layout.bytes[at]);
    if ((int_marker >> 4) != 0x1 || (int_marker & 0x0F) > 3) return std::nullopt;
    const unsigned size = 1u << (int_marker & 0x0F);
    auto value = big_endian(layout.bytes, at + 1, size);
    if (!value) return std::nullopt;
    count = *value;
    at += 1 + size;
  }
  if (at > layout.table) return std::nullopt;
  return std::make_pair(count, at);
}

// libplist takes any object as a dictionary key, then aborts when it walks a key that is not text or
// that holds a NUL character.
bool is_key_text(const BinaryLayout& layout, std::uint64_t object) {
  auto offset = object_offset(layout, object);
  if (!offset) return false;
  const unsigned type = static_cast<std::uint8_t>(layout.bytes[*offset]) >> 4;
  if (type != 0x5 && type != 0x6) return false;
  auto payload = counted_payload(layout, *offset);
  if (!payload) return false;
  const auto [count, at] = *payload;
  const std::uint64_t unit = type == 0x5 ? 1 : 2;
  if (count > (layout.table - at) / unit) return false;
  for (std::uint64_t k = 0; k < count; ++k) {
    bool zero = true;
    for (std::uint64_t b = 0; b < unit; ++b) zero = zero && layout.bytes[at + k * unit + b] == '\0';
    if (zero) return false;
  }
  return true;
}

// The references an object holds (none for a leaf); none at all when it does not hold together.
std::optional<std::vector<std::uint64_t>> references(const BinaryLayout& layout, std::uint64_t object) {
  auto offset = object_offset(layout, object);
  if (!offset) return std::nullopt;
  const auto marker = static_cast<std::uint8_t>(layout.bytes[*offset]);
  const unsigned type = marker >> 4;
  if (type != 0xA && type != 0xC && type != 0xD) return std::vector<std::uint64_t>{};
  auto payload = counted_payload(layout, *offset);
  if (!payload) return std::nullopt;
  const auto [count, at] = *payload;
  const std::uint64_t refs = type == 0xD ? count * 2 : count;
  if (count > layout.table || refs > (layout.table - at) / layout.ref_size) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(refs);
  for (std::uint64_t k = 0; k < refs; ++k) {
    const std::uint64_t ref = *big_endian(layout.bytes, at + k * layout.ref_size, layout.ref_size);
    if (ref >= layout.object_count) return std::nullopt;
    if (type == 0xD && k < count && !is_key_text(layout, ref)) return std::nullopt;
    out.push_back(ref);
  }
  return out;
}

}  // namespace

bool binary_plist_nesting_within(std::string_view bytes, int max_depth) {
  auto layout = read_layout(bytes);
  if (!layout) return false;
  // Depth-first from the top object with an explicit stack no deeper than max_depth; each object's
  // height is computed once, so shared sub-lists cost nothing twice.
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  std::vector<std::uint8_t> state(layout->object_count, kUnseen);
  std::vector<std::uint16_t> height(layout->object_count, 0);
  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
    std::uint16_t tallest = 0;
  };
  std::vector<Frame> stack;
  // Pushes a container; a leaf (or an empty container) is done at once with height 0.
  auto open = [&](std::uint64_t object) {
    auto children = references(*layout, object);
    if (!children) return false;
    if (children->empty()) {
      state[object] = kDone;
      return true;
    }
    state[object] = kOpen;
    stack.push_back(Frame{object, std::move(*children)});
    return static_cast<int>(stack.size()) <= max_depth;
  };
  if (!open(layout->top)) return false;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      height[frame.object] = static_cast<std::uint16_t>(frame.tallest + 1);
      state[frame.object] = kDone;
      const std::uint16_t h = height[frame.object];
      stack.pop_back();
      if (!stack.empty() && h > stack.back().tallest) stack.back().tallest = h;
      continue;
    }
    const std::uint64_t child = frame.children[frame.next++];
    if (state[child] == kOpen) return false;  // a cycle
    if (state[child] == kDone) {
      if (static_cast<int>(stack.size()) + height[child] > max_depth) return false;
      if (height[child] > frame.tallest) frame.tallest = height[child];
      continue;
    }
    if (!open(child)) return false;
  }
  return true;
}

}  // namespace tessavo::ios
