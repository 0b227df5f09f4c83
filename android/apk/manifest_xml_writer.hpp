#pragma once
// A decoded manifest as indented XML text.
#include <string>

#include "android/apk/manifest_node.hpp"

namespace tessavo::android::apk {

// Appends the node at `depth` (two blanks of indentation per level). Attribute values are escaped
// (&, <, > and the double quote); names are written as they are; text goes into a CDATA section.
void write_manifest_xml(const ManifestNode& node, std::string& output, unsigned depth);

}  // namespace tessavo::android::apk
