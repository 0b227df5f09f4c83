#pragma once
// The shape of the constant tables that the build generates from the front end's output folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/shell/assets/perfect_hash.hpp"

namespace tessavo::shell {

struct EmbeddedFile {
  std::string_view key;  // "/index.html", "/assets/app-1a2b3c4d.js"
  const char* data;      // one brotli stream
  std::size_t size;
};

struct EmbeddedDocumentHashes {
  std::string_view key;
  const std::string_view* hashes;  // "'sha256-...'" of each inline script
  std::size_t count;
};

template <typename Entry>
struct PerfectTable {
  std::uint64_t key = 0;
  const phf::Displacement* displacements = nullptr;
  std::size_t buckets = 0;
  const Entry* entries = nullptr;
  std::size_t count = 0;

  const Entry* find(std::string_view text) const {
    if (count == 0 || buckets == 0) return nullptr;
    const Entry& entry = entries[phf::index_of(key, displacements, buckets, count, text)];
    return entry.key == text ? &entry : nullptr;
  }
};

struct EmbeddedAssets {
  PerfectTable<EmbeddedFile> files;
  PerfectTable<EmbeddedDocumentHashes> documents;
  const std::string_view* script_hashes = nullptr;  // one per stored script file
  std::size_t script_hash_count = 0;
};

// The nonce placeholders written into documents at build time and replaced per response.
inline constexpr std::string_view kScriptNoncePlaceholder = "__TESSAVO_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__TESSAVO_STYLE_NONCE__";

// Defined by the generated source of the build.
const EmbeddedAssets& embedded_assets();

}  // namespace tessavo::shell
