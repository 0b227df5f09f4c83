#pragma once
// The hash-and-displace scheme of the embedded asset tables. The build-time embedder and the
// run-time lookup include this one header, so both always agree on where a key lives.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessavo::shell::phf {

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

struct Hashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

inline Hashes hash(std::uint64_t key, std::string_view text) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ key;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  std::uint64_t a = mix(h);
  std::uint64_t b = mix(a ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

inline std::size_t slot(const Hashes& h, Displacement d, std::size_t entries) {
  std::uint64_t value = static_cast<std::uint64_t>(d.d2) + static_cast<std::uint64_t>(h.f1) * d.d1 + h.f2;
  return static_cast<std::size_t>(value % entries);
}

// The entry a key would occupy; the caller still compares the stored key byte for byte.
inline std::size_t index_of(std::uint64_t key, const Displacement* displacements, std::size_t buckets,
                            std::size_t entries, std::string_view text) {
  Hashes h = hash(key, text);
  return slot(h, displacements[h.g % buckets], entries);
}

}  // namespace tessavo::shell::phf
