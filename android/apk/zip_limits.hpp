#pragma once
// Caps on what an archive may make the reader allocate. Every size and count in a zip file is the
// file's own claim: each is checked against these before memory is set aside for it.
#include <cstddef>
#include <cstdint>

namespace tessavo::android::apk {

struct ZipLimits {
  // The central directory is read into memory whole. Large APKs hold tens of thousands of entries
  // (about 100 bytes each in the directory); 64 MiB is room for over half a million.
  std::uint64_t max_directory_size = 64ull << 20;
  // The entries are kept as records; a million is far past any real APK.
  std::uint64_t max_entries = 1u << 20;
  // Entry names are paths; longer than a path may be on the host is no name an APK needs.
  std::size_t max_name_length = 4096;
};

// The manifest entry is read whole into memory. Real manifests are kilobytes, generated ones of large
// apps a few megabytes; 64 MiB leaves room for any of them while a crafted declared size (up to
// 2^64) or a compression bomb cannot take the host's memory.
constexpr std::uint64_t kMaxManifestSize = 64ull << 20;

}  // namespace tessavo::android::apk
