#include "src/shell/assets/asset_request.hpp"

#include <exception>

#include "common/utf8.hpp"
#include "src/shell/assets/content_type.hpp"
#include "src/shell/assets/percent_decoding.hpp"

namespace tessavo::shell {
namespace {

AssetResponse failure(std::string message) {
  AssetResponse response;
  response.status = 500;
  response.headers = {{"Access-Control-Allow-Origin", std::string(kAppOrigin)},
                      {"Content-Type", "text/plain"}};
  response.body = std::move(message);
  return response;
}

}  // namespace

const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return &value;
  }
  return nullptr;
}

std::string request_path(std::string_view uri) {
  std::size_t cut = uri.find_first_of("?#");
  if (cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string_view path;
  if (uri.substr(0, kAppOrigin.size()) == kAppOrigin) path = uri.substr(kAppOrigin.size());
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode_lenient(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    std::string_view segment = candidate.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

AssetResponse answer_asset_request(std::string_view uri, const AssetStore& store, std::string_view policy,
                                   const NonceSource& nonce) {
  try {
    std::string path = request_path(uri);
    const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
    std::string resolved;
    std::optional<std::string> bytes;
    for (const std::string& candidate : candidates) {
      resolved = asset_key(candidate);
      bytes = store.get(resolved);
      if (bytes) break;
    }
    if (!bytes) return failure("asset not found: " + path);

    AssetResponse response;
    response.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAppOrigin));
    std::string policy_header;
    if (resolved.ends_with(".html")) {
      CompletedDocument document =
          complete_document(utf8_lossy(*bytes), policy, store.hashes_for(resolved), nonce);
      response.body = std::move(document.body);
      policy_header = std::move(document.policy);
    } else {
      response.body = std::move(*bytes);
    }
    response.headers.emplace_back("Content-Type", content_type_for(response.body, path));
    if (!policy_header.empty())
      response.headers.emplace_back("Content-Security-Policy", std::move(policy_header));
    return response;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace tessavo::shell
