#pragma once
// What libplist would build from a property list, measured without parsing it. Its readers recurse
// once per level, so a crafted list a few hundred thousand levels deep would overflow the stack; and
// its binary reader builds a fresh copy of a shared object for every reference to it, so a binary
// list of a few hundred bytes whose levels each refer twice to the next would make it build billions
// of nodes. Both checks are linear in the input.
#include <cstdint>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::ios {

// XML form: counts <dict> and <array> levels, skipping comments, CDATA and declarations.
bool xml_plist_nesting_within(std::string_view text, int max_depth);

// What a binary list may expand to, every object counted once for each path that reaches it from the
// top object (as libplist copies it).
struct BinaryPlistLimits {
  int max_depth = 0;              // levels of non-empty containers
  std::uint64_t max_objects = 0;  // nodes, dictionary keys included
  std::uint64_t max_bytes = 0;    // bytes of text, keys and data (UTF-16 text counted as its UTF-8)
};

// Binary form ("bplist00"). The error says which limit the list passes, or that it refers to itself,
// has a dictionary key that is not text, or does not hold together.
Status binary_plist_within(std::string_view bytes, const BinaryPlistLimits& limits);

}  // namespace tessavo::ios
