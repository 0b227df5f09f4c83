#include "android/apk/manifest_extraction.hpp"

#include <variant>

#include "android/apk/binary_xml.hpp"
#include "android/apk/manifest_xml_writer.hpp"
#include "android/apk/zip_archive.hpp"

namespace tessavo::android::apk {

Result<std::string> extract_manifest(const ByteSource& apk) {
  auto archive = ZipArchive::open(apk);
  if (!archive) return make_error("Failed to read APK archive: " + archive.error());
  // Absent, encrypted, compressed in a way we do not decode or with a damaged local header: to the
  // user these are all one thing.
  const ZipEntry* entry = archive.value().find(kManifestEntryName);
  if (!entry) return make_error("AndroidManifest.xml not found in APK");
  auto location = archive.value().locate(*entry);
  if (!location) return make_error("AndroidManifest.xml not found in APK");
  auto bytes = archive.value().read(location.value(), kMaxManifestSize);
  if (!bytes) return make_error("Failed to read manifest: " + bytes.error());
  auto decoded = decode_binary_xml(bytes.value());
  if (const auto* error = std::get_if<BinaryXmlError>(&decoded))
    return make_error("Failed to parse APK manifest: " + debug_text(*error));
  std::string text = kXmlDeclaration;
  if (const auto& root = std::get<ManifestDocument>(decoded).root) write_manifest_xml(*root, text, 0);
  return text;
}

Result<std::string> extract_manifest_from_apk(const std::string& path) {
  auto file = FileSource::open(path);
  if (!file) return make_error("Failed to open APK: " + file.error());
  return extract_manifest(file.value());
}

}  // namespace tessavo::android::apk
