#pragma once
// Domain names as DNS messages carry them: read with compression pointers, written plain.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tessavo::android::mdns {

constexpr std::size_t kMaxLabelLength = 63;
// On the wire: every label's length byte and bytes, and the root's zero byte.
constexpr std::size_t kMaxNameLength = 255;
// Compression pointers followed while reading one name. A label takes at least two of the name's 255
// bytes, so a name needs no more jumps than this to reach each of its labels once; the cap keeps the
// work for one name as small as its length, however the pointers are chained.
constexpr std::size_t kMaxNameJumps = kMaxNameLength / 2;

// A name as its labels, without the root's empty label. Equality ignores ASCII letter case, as DNS
// does; label bytes are otherwise taken as they are (mDNS names are UTF-8).
struct DnsName {
  std::vector<std::string> labels;

  // "a.b.local." or "a.b.local": the text split at its dots.
  static DnsName from_text(std::string_view text);
  // The labels joined by dots, with the root's trailing dot: "a.b.local.".
  std::string text() const;
  // The lower-case text: a map key that matches as equality does.
  std::string key() const;
  // True when this name is `parent` with exactly one more label in front.
  bool is_child_of(const DnsName& parent) const;

  bool operator==(const DnsName& other) const;
};

// Reads the name that starts at `offset` of the whole message `message`. On success `offset` moves
// past the name's bytes at that place (up to and including the first compression pointer). Refused:
// pointers that do not point back before the part being read (so no loop is possible), pointers out
// of the message, label types other than plain labels and pointers (length bytes over 63), names
// over 255 bytes, names reached through more than kMaxNameJumps pointers and names cut off by the end
// of the message.
Result<DnsName> read_name(std::span<const std::uint8_t> message, std::size_t& offset);

// Appends the name without compression. Refused: empty labels, labels over 63 bytes, names over 255.
Status write_name(const DnsName& name, std::vector<std::uint8_t>& out);

}  // namespace tessavo::android::mdns
