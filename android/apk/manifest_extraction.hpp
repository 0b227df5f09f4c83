#pragma once
// An APK's compiled AndroidManifest.xml as readable XML text.
#include <string>

#include "android/apk/byte_source.hpp"
#include "common/result.hpp"

namespace tessavo::android::apk {

constexpr const char* kManifestEntryName = "AndroidManifest.xml";
constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// The declaration line followed by the decoded tree; errors "Failed to read APK archive: {}",
// "AndroidManifest.xml not found in APK", "Failed to read manifest: {}" and
// "Failed to parse APK manifest: {kind}: {detail}".
Result<std::string> extract_manifest(const ByteSource& apk);

// The same from a file, with "Failed to open APK: {}" (the system's text) when it cannot be opened.
Result<std::string> extract_manifest_from_apk(const std::string& path);

}  // namespace tessavo::android::apk
