#pragma once
// The namespace declarations open at a point of an Android binary XML document, and the prefix a
// name in a namespace is written with. URIs match by their text (a document may hold the same text at
// two pool indexes), but each pool index is decoded once: a lookup then costs the same however many
// declarations are open and however long the URI is.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tessavo::android::apk {

class NamespaceScopes {
 public:
  // A pool string's text; called once per pool index, so the caller charges for what it decodes there.
  using Decode = std::function<std::string(std::uint32_t index)>;
  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFF;

  explicit NamespaceScopes(Decode decode) : decode_(std::move(decode)) {}

  // `uri` kNoIndex stands for the empty URI.
  void open(std::string prefix, std::uint32_t uri);
  // Ends the innermost declaration, whatever the end node names (as Android's parser does); nothing
  // when none is open.
  void close();

  // "android:" for the Android resource namespace whatever prefix the document gives it; the innermost
  // open declaration's prefix for others; no prefix when `uri` is kNoIndex, undeclared or declared
  // without a prefix.
  std::string qualified(std::uint32_t uri, std::string local);

 private:
  struct Uri {
    bool android = false;
    std::vector<std::string> prefixes;  // the open declarations, innermost last
  };

  std::size_t uri_at(std::uint32_t index);
  std::size_t uri_of(std::string text);

  Decode decode_;
  std::unordered_map<std::uint32_t, std::size_t> by_index_;
  std::unordered_map<std::string, std::size_t> by_text_;
  std::vector<Uri> uris_;
  std::vector<std::size_t> open_;  // the URIs of the open declarations, in document order
};

}  // namespace tessavo::android::apk
