#pragma once
// One node of a decoded Android binary XML document: an element or a text node.
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tessavo::android::apk {

struct ManifestNode;

struct ManifestElement {
  std::string name;
  // In the order the document gives them; names in the Android resource namespace carry "android:".
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<ManifestNode> children;
};

struct ManifestText {
  std::string text;
};

struct ManifestNode {
  std::variant<ManifestElement, ManifestText> value;
};

struct ManifestDocument {
  std::optional<ManifestNode> root;
};

}  // namespace tessavo::android::apk
