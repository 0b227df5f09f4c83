#pragma once
// Property lists from and for the device, on libplist: an owning handle, one reader for the XML and
// binary forms, and typed look-ups that answer nothing where a member is missing or of another type.
#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tessavo::ios {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// Nesting deeper than this is refused before libplist sees it: its readers recurse.
inline constexpr int kMaxPlistDepth = 64;
// libplist's binary reader builds a fresh copy of a shared object for every reference to it, so what a
// binary list expands to is capped before it reads one. Apple's writer shares only equal leaves, never
// a container, so the lists it writes hold at most one object per byte; their text and data grow by how
// often each leaf is shared, a few times over at most (500 apps with their entitlements: 3 MB that
// expand to 287,000 objects and 5 MB of text). Within these caps libplist builds at most some hundreds
// of megabytes.
inline constexpr std::uint64_t kMaxPlistObjectsPerByte = 1;
inline constexpr std::uint64_t kMaxPlistObjects = 4u << 20;
inline constexpr std::uint64_t kMaxPlistBytesPerByte = 16;
inline constexpr std::uint64_t kMaxPlistBytes = 256u << 20;

// One property list in the XML or the binary form. Errors say what was wrong, never the content.
Result<Plist> parse_plist(std::string_view bytes);
// A deep copy of a node. None when it holds a text with a NUL character: libplist keeps such a text's
// full length but copies it only up to the NUL, and a later read of the copy runs past its end.
std::optional<Plist> exact_copy(plist_t node);
// The XML form of a node.
Result<std::string> plist_xml(plist_t node);

Plist new_dict();
void dict_set_string(plist_t dict, const char* key, std::string_view value);
void dict_set_uint(plist_t dict, const char* key, std::uint64_t value);
void dict_set_bool(plist_t dict, const char* key, bool value);
// Takes ownership of the value.
void dict_set(plist_t dict, const char* key, Plist value);

bool is_dict(plist_t node);
bool is_array(plist_t node);
// The member of a dictionary; null when the node is not a dictionary or has no such member.
plist_t dict_get(plist_t dict, const char* key);
std::optional<std::string> string_value(plist_t node);
std::optional<bool> bool_value(plist_t node);
// An integer node's 64 bits as unsigned (libplist cannot tell -1 from 2^64-1).
std::optional<std::uint64_t> integer_bits(plist_t node);
std::optional<std::string> data_value(plist_t node);
// A date as whole seconds since 1970 (negative before), fractions dropped; none for a date that
// libplist cannot give exactly (before 1933-12-14 or after 2069-01-19, its 32-bit range).
std::optional<std::int64_t> date_unix_seconds(plist_t node);

std::uint32_t array_size(plist_t array);
plist_t array_item(plist_t array, std::uint32_t index);

// Walks a dictionary's members in the dictionary's order.
class DictCursor {
 public:
  explicit DictCursor(plist_t dict);
  ~DictCursor();
  DictCursor(const DictCursor&) = delete;
  DictCursor& operator=(const DictCursor&) = delete;
  // The next member, or none at the end (also for a node that is not a dictionary).
  std::optional<std::pair<std::string, plist_t>> next();

 private:
  plist_t dict_ = nullptr;
  plist_dict_iter iter_ = nullptr;
};

// The next string element of an array from `index` on, other elements skipped; none at the end.
std::optional<std::string> next_string_in_array(plist_t array, std::uint32_t& index);
// The next key of a dictionary, in the dictionary's order; none at the end.
std::optional<std::string> next_dictionary_key(DictCursor& cursor);

}  // namespace tessavo::ios
