// Fuzz target: bytes as an APK file. The zip reader opens them, then locates and reads (decompresses,
// CRC-checks) the first entries; then the manifest is extracted as the manifest command does, so a
// small deflated manifest that is costly to decode is met here. Nothing may crash, hang or allocate
// past its caps, however the records, sizes and compressed data are made.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "android/apk/byte_source.hpp"
#include "android/apk/manifest_extraction.hpp"
#include "android/apk/zip_archive.hpp"

using namespace tessavo::android::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemorySource source(std::string_view(reinterpret_cast<const char*>(data), size));
  auto archive = ZipArchive::open(source);
  if (!archive.ok()) return 0;
  int entries = 0;
  for (const auto& entry : archive.value().entries()) {
    if (++entries > 8) break;  // each entry's work is bounded; the count only keeps runs quick
    auto location = archive.value().locate(entry);
    // A smaller cap than the manifest's keeps runs quick; the cap's checks are the same.
    if (location.ok()) (void)archive.value().read(location.value(), 1 << 20);
  }
  (void)extract_manifest(source);
  return 0;
}
