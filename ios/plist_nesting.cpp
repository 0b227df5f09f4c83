#include "ios/plist_nesting.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <tuple>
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

bool is_container(unsigned type) {
  return type == 0xA || type == 0xC || type == 0xD;
}

bool is_text_or_data(unsigned type) {
  return type == 0x4 || type == 0x5 || type == 0x6;
}

// An object's marker type and, for text, data and containers, how many elements it holds and where
// they start.
struct ObjectHead {
  unsigned type = 0;
  std::uint64_t count = 0;
  std::uint64_t at = 0;
};

std::optional<ObjectHead> read_head(const BinaryLayout& layout, std::uint64_t object) {
  auto offset = object_offset(layout, object);
  if (!offset) return std::nullopt;
  ObjectHead head;
  head.type = static_cast<std::uint8_t>(layout.bytes[*offset]) >> 4;
  if (!is_container(head.type) && !is_text_or_data(head.type)) return head;
  auto payload = counted_payload(layout, *offset);
  if (!payload) return std::nullopt;
  std::tie(head.count, head.at) = *payload;
  return head;
}

// What libplist copies of a leaf, and whether the leaf is text it can take as a dictionary key: it
// takes any object as a key, then aborts when it walks one that is not text or that holds a NUL
// character.
struct Leaf {
  std::uint64_t bytes = 0;
  bool key_text = false;
};

// The UTF-8 bytes libplist makes of big-endian UTF-16 units: 1 to 3 for a unit of the basic plane, 4
// for a surrogate pair. It drops a trail surrogate that no lead precedes, and a lead that another lead
// follows takes the earlier one with it.
std::uint64_t utf8_size_of_utf16(std::string_view units) {
  std::uint64_t size = 0;
  bool lead_waiting = false;
  for (std::size_t k = 0; k + 1 < units.size(); k += 2) {
    const unsigned unit =
        (static_cast<std::uint8_t>(units[k]) << 8) | static_cast<std::uint8_t>(units[k + 1]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_waiting = !lead_waiting;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (lead_waiting) size += 4;
      lead_waiting = false;
    } else {
      size += unit >= 0x800 ? 3 : unit >= 0x80 ? 2 : 1;
    }
  }
  return size;
}

std::optional<Leaf> measure_leaf(const BinaryLayout& layout, const ObjectHead& head) {
  if (!is_text_or_data(head.type)) return Leaf{};
  const std::uint64_t unit = head.type == 0x6 ? 2 : 1;
  if (head.count > (layout.table - head.at) / unit) return std::nullopt;
  const std::uint64_t bytes =
      unit == 2 ? utf8_size_of_utf16(layout.bytes.substr(head.at, head.count * 2)) : head.count;
  Leaf leaf{bytes, head.type != 0x4};
  for (std::uint64_t k = 0; leaf.key_text && k < head.count; ++k) {
    bool zero = true;
    for (std::uint64_t b = 0; b < unit; ++b) zero = zero && layout.bytes[head.at + k * unit + b] == '\0';
    leaf.key_text = !zero;
  }
  return leaf;
}

// The references a container holds, keys first for a dictionary; none when they run past the objects.
std::optional<std::vector<std::uint64_t>> references(const BinaryLayout& layout, const ObjectHead& head) {
  const std::uint64_t refs = head.type == 0xD ? head.count * 2 : head.count;
  if (head.count > layout.table || refs > (layout.table - head.at) / layout.ref_size) return std::nullopt;
  std::vector<std::uint64_t> out;
  out.reserve(refs);
  for (std::uint64_t k = 0; k < refs; ++k) {
    const std::uint64_t ref = *big_endian(layout.bytes, head.at + k * layout.ref_size, layout.ref_size);
    if (ref >= layout.object_count) return std::nullopt;
    out.push_back(ref);
  }
  return out;
}

Status refused(std::string why) {
  return make_error(std::move(why));
}

// Depth-first from the top object with an explicit stack no deeper than the depth limit. Each object is
// read once and remembers its height and what it expands to (itself and everything below it, with
// shared objects counted once per path), so a shared sub-list costs nothing twice; the walk ends as
// soon as a count passes its limit, so no count outgrows 32 bits.
class ExpansionWalk {
 public:
  ExpansionWalk(const BinaryLayout& layout, const BinaryPlistLimits& limits)
      : layout_(layout),
        max_depth_(std::clamp(limits.max_depth, 0, 0xFFFF)),
        max_objects_(std::min<std::uint64_t>(limits.max_objects, UINT32_MAX)),
        max_bytes_(std::min<std::uint64_t>(limits.max_bytes, UINT32_MAX)) {}

  Status run() {
    // Writers list only objects the top one reaches, each at least one node; refusing a longer table
    // first also bounds what the walk keeps.
    if (layout_.object_count > max_objects_)
      return refused(fmt::format("holds more than {} objects", max_objects_));
    reached_.resize(layout_.object_count);
    if (auto status = reach(layout_.top, false); !status.ok()) return status;
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next == frame.children.size()) {
        if (auto status = close_top_frame(); !status.ok()) return status;
        continue;
      }
      const bool as_key = frame.next < frame.keys;
      const std::uint64_t child = frame.children[frame.next++];
      const Reached& seen = reached_[child];
      if (seen.state == kOpen) return refused("refers to itself");
      if (seen.state == kUnseen) {
        if (auto status = reach(child, as_key); !status.ok()) return status;
        if (reached_[child].state == kOpen) continue;  // its frame is on top now
      } else if (as_key && !seen.key_text) {
        return not_a_key();
      }
      if (auto status = add_to(stack_.back(), child); !status.ok()) return status;
    }
    return ok_status();
  }

 private:
  enum : std::uint8_t { kUnseen, kOpen, kDone };
  struct Reached {
    std::uint8_t state = kUnseen;
    bool key_text = false;
    std::uint16_t height = 0;  // levels of non-empty containers, itself included
    std::uint32_t objects = 0;
    std::uint32_t bytes = 0;
  };
  struct Frame {
    std::uint64_t object = 0;
    std::uint64_t keys = 0;  // how many of the children are dictionary keys
    std::vector<std::uint64_t> children;
    std::size_t next = 0;
    std::uint16_t tallest = 0;
    std::uint64_t objects = 1;
    std::uint64_t bytes = 0;
  };

  // The first time the walk meets an object: a leaf (or an empty container) is done at once, a
  // container is pushed.
  Status reach(std::uint64_t object, bool as_key) {
    auto head = read_head(layout_, object);
    if (!head) return broken();
    Reached& seen = reached_[object];
    if (!is_container(head->type)) {
      auto leaf = measure_leaf(layout_, *head);
      if (!leaf) return broken();
      if (as_key && !leaf->key_text) return not_a_key();
      if (leaf->bytes > max_bytes_) return too_many_bytes();
      seen = Reached{kDone, leaf->key_text, 0, 1, static_cast<std::uint32_t>(leaf->bytes)};
      return ok_status();
    }
    if (as_key) return not_a_key();
    auto children = references(layout_, *head);
    if (!children) return broken();
    if (children->empty()) {
      seen = Reached{kDone, false, 0, 1, 0};
      return ok_status();
    }
    seen.state = kOpen;
    stack_.push_back(Frame{object, head->type == 0xD ? head->count : 0, std::move(*children)});
    if (static_cast<int>(stack_.size()) > max_depth_) return too_deep();
    return ok_status();
  }

  // Adds a finished child to its container's height and counts.
  Status add_to(Frame& frame, std::uint64_t child) {
    const Reached& seen = reached_[child];
    if (static_cast<int>(stack_.size()) + seen.height > max_depth_) return too_deep();
    frame.tallest = std::max(frame.tallest, seen.height);
    frame.objects += seen.objects;
    frame.bytes += seen.bytes;
    if (frame.objects > max_objects_) return too_many_objects();
    if (frame.bytes > max_bytes_) return too_many_bytes();
    return ok_status();
  }

  Status close_top_frame() {
    const Frame& frame = stack_.back();
    const std::uint64_t object = frame.object;
    reached_[object] =
        Reached{kDone, false, static_cast<std::uint16_t>(frame.tallest + 1),
                static_cast<std::uint32_t>(frame.objects), static_cast<std::uint32_t>(frame.bytes)};
    stack_.pop_back();
    if (stack_.empty()) return ok_status();
    return add_to(stack_.back(), object);
  }

  Status broken() const { return refused("does not hold together"); }
  Status not_a_key() const {
    return refused("has a dictionary key that is not text or holds a NUL character");
  }
  Status too_deep() const { return refused(fmt::format("nests deeper than {} levels", max_depth_)); }
  Status too_many_objects() const {
    return refused(
        fmt::format("expands to more than {} objects once its shared objects are copied", max_objects_));
  }
  Status too_many_bytes() const {
    return refused(fmt::format(
        "expands to more than {} bytes of text and data once its shared objects are copied", max_bytes_));
  }

  const BinaryLayout& layout_;
  const int max_depth_;
  const std::uint64_t max_objects_;
  const std::uint64_t max_bytes_;
  std::vector<Reached> reached_;
  std::vector<Frame> stack_;
};

}  // namespace

Status binary_plist_within(std::string_view bytes, const BinaryPlistLimits& limits) {
  auto layout = read_layout(bytes);
  if (!layout) return refused("does not hold together");
  return ExpansionWalk(*layout, limits).run();
}

}  // namespace tessavo::ios
