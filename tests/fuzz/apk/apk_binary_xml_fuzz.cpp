// Fuzz target: bytes as a compiled AndroidManifest.xml. The decoder checks every chunk, offset and
// index; a decoded tree is written out as the manifest command does. Nothing may crash, read out of
// bounds or grow past the tree's cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "android/apk/binary_xml.hpp"
#include "android/apk/manifest_xml_writer.hpp"

using namespace tessavo::android::apk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = decode_binary_xml(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* document = std::get_if<ManifestDocument>(&result); document && document->root) {
    std::string text;
    write_manifest_xml(*document->root, text, 0);
  } else if (const auto* error = std::get_if<BinaryXmlError>(&result)) {
    (void)debug_text(*error);
  }
  return 0;
}
