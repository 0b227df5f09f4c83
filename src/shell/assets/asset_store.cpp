#include "src/shell/assets/asset_store.hpp"

#include "src/shell/assets/brotli_codec.hpp"

namespace tessavo::shell {

std::optional<std::string> AssetStore::get(std::string_view key) const {
  const EmbeddedFile* file = tables_.files.find(key);
  if (!file) return std::nullopt;
  return brotli_decompress(std::string_view(file->data, file->size));
}

std::vector<CspHash> AssetStore::hashes_for(std::string_view key) const {
  std::vector<CspHash> out;
  for (std::size_t i = 0; i < tables_.script_hash_count; ++i) {
    out.push_back({HashKind::Script, std::string(tables_.script_hashes[i])});
  }
  if (const EmbeddedDocumentHashes* doc = tables_.documents.find(key)) {
    for (std::size_t i = 0; i < doc->count; ++i)
      out.push_back({HashKind::Script, std::string(doc->hashes[i])});
  }
  return out;
}

void AssetStore::for_each(const std::function<void(std::string_view, std::string_view)>& visit) const {
  for (std::size_t i = 0; i < tables_.files.count; ++i) {
    const EmbeddedFile& file = tables_.files.entries[i];
    visit(file.key, std::string_view(file.data, file.size));
  }
}

}  // namespace tessavo::shell
