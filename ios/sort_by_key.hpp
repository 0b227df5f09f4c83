#pragma once
// A stable sort by a text key computed once per item: the keys here are lower-cased names, and
// lower-casing on every comparison would cost more than the sort.
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace tessavo::ios {

template <typename T, typename KeyOf>
std::vector<T> stable_sorted_by_key(std::vector<T> items, KeyOf key_of) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const T& item : items) keys.push_back(key_of(item));
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (std::size_t i : order) sorted.push_back(std::move(items[i]));
  return sorted;
}

}  // namespace tessavo::ios
