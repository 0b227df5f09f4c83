#pragma once
// Finds a hash key and displacements that place every key in its own slot.
#include <cstdint>
#include <string>
#include <vector>

#include "src/shell/assets/perfect_hash.hpp"

namespace tessavo::tools {

struct PerfectLayout {
  std::uint64_t key = 0;
  std::vector<shell::phf::Displacement> displacements;  // one per bucket
  std::vector<std::size_t> order;                       // order[slot] = index into the input keys
};

// Throws std::runtime_error for duplicate keys or when no layout is found.
PerfectLayout build_perfect_layout(const std::vector<std::string>& keys);

}  // namespace tessavo::tools
