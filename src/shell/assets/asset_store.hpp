#pragma once
// Read access to the embedded front end: files by key (decompressed per call) and the script
// hashes that complete a document's content security policy.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/assets/asset_table.hpp"

namespace tessavo::shell {

enum class HashKind { Script, Style };

struct CspHash {
  HashKind kind;
  std::string source;  // "'sha256-...'"
};

class AssetStore {
 public:
  explicit AssetStore(const EmbeddedAssets& tables) : tables_(tables) {}

  // The file's bytes; nothing when no entry has that key or its data does not decompress.
  std::optional<std::string> get(std::string_view key) const;

  // The store's script hashes followed by the document's own inline-script hashes.
  std::vector<CspHash> hashes_for(std::string_view key) const;

  // Every key with its compressed bytes.
  void for_each(const std::function<void(std::string_view key, std::string_view compressed)>& visit) const;

 private:
  const EmbeddedAssets& tables_;
};

}  // namespace tessavo::shell
