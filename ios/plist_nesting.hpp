#pragma once
// How deep containers nest in a property list, measured without parsing it: libplist's readers
// recurse once per level, so a crafted list a few hundred thousand levels deep would overflow the
// stack. Both checks are linear in the input.
#include <string_view>

namespace tessavo::ios {

// XML form: counts <dict> and <array> levels, skipping comments, CDATA and declarations.
bool xml_plist_nesting_within(std::string_view text, int max_depth);

// Binary form ("bplist00"): the longest chain of container references from the top object.
// A reference cycle, a dictionary key that is not text, or a structure that does not hold together
// fails the check too.
bool binary_plist_nesting_within(std::string_view bytes, int max_depth);

}  // namespace tessavo::ios
