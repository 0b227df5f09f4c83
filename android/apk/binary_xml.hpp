#pragma once
// Android binary XML (a compiled AndroidManifest.xml) decoded into a ManifestNode tree. Every chunk
// size, offset and string index is checked against what holds it; nesting and the decoded tree's size
// are capped, so crafted bytes can neither read out of bounds nor make the tree exhaust memory. A
// namespace lookup costs the same however many declarations are open, so the work stays linear.
#include <cstdint>
#include <string_view>
#include <variant>

#include "android/apk/binary_xml_error.hpp"
#include "android/apk/manifest_node.hpp"

namespace tessavo::android::apk {

struct BinaryXmlLimits {
  // Manifests nest five or six deep; the writer recurses once per level.
  unsigned max_depth = 64;
  // Bytes the tree may take, counted with the room its text may need when written out (values may
  // grow sixfold by escaping). Strings in the pool are shared, the tree's are copies: without this a
  // few kilobytes naming one long string many times would make gigabytes.
  std::uint64_t max_tree_size = 64ull << 20;
};

using BinaryXmlResult = std::variant<ManifestDocument, BinaryXmlError>;

BinaryXmlResult decode_binary_xml(std::string_view bytes, const BinaryXmlLimits& limits = {});

}  // namespace tessavo::android::apk
