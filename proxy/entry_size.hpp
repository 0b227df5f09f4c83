#pragma once
// What a capture entry holds in memory: the record itself and every text and list it owns, counted by
// what each has allocated. The entry buffer and the reporter's queue are bounded by it.
#include <cstddef>

#include "proxy/entry.hpp"

namespace tessavo::proxy {

std::size_t entry_memory_size(const Entry& entry);

}  // namespace tessavo::proxy
