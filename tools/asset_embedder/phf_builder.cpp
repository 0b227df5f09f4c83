#include "tools/asset_embedder/phf_builder.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>

namespace tessavo::tools {
namespace {

std::optional<PerfectLayout> try_key(const std::vector<std::string>& keys, std::uint64_t key) {
  const std::size_t n = keys.size();
  const std::size_t buckets = (n + 3) / 4;
  std::vector<shell::phf::Hashes> hashes;
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(shell::phf::hash(key, keys[i]));
    members[hashes.back().g % buckets].push_back(i);
  }
  std::vector<std::size_t> bucket_order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) bucket_order[b] = b;
  std::stable_sort(bucket_order.begin(), bucket_order.end(),
                   [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });

  PerfectLayout layout;
  layout.key = key;
  layout.displacements.assign(buckets, {0, 0});
  std::vector<std::optional<std::size_t>> slots(n);
  for (std::size_t bucket : bucket_order) {
    if (members[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> chosen;
        bool free = true;
        for (std::size_t member : members[bucket]) {
          std::size_t slot = shell::phf::slot(hashes[member], {d1, d2}, n);
          if (slots[slot] || std::find(chosen.begin(), chosen.end(), slot) != chosen.end()) {
            free = false;
            break;
          }
          chosen.push_back(slot);
        }
        if (!free) continue;
        for (std::size_t k = 0; k < chosen.size(); ++k) slots[chosen[k]] = members[bucket][k];
        layout.displacements[bucket] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  for (const auto& slot : slots) layout.order.push_back(*slot);
  return layout;
}

}  // namespace

PerfectLayout build_perfect_layout(const std::vector<std::string>& keys) {
  if (std::set<std::string>(keys.begin(), keys.end()).size() != keys.size()) {
    throw std::runtime_error("duplicate key in asset table");
  }
  if (keys.empty()) return {};
  for (std::uint64_t attempt = 0; attempt < 64; ++attempt) {
    if (auto layout = try_key(keys, shell::phf::mix(attempt + 0x5eed))) return std::move(*layout);
  }
  throw std::runtime_error("no perfect hash layout found");
}

}  // namespace tessavo::tools
