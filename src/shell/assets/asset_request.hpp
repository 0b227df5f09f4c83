#pragma once
// Answers a request of the app scheme from the embedded store.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/shell/assets/asset_store.hpp"
#include "src/shell/assets/csp.hpp"

namespace tessavo::shell {

inline constexpr std::string_view kAppOrigin = "tessavo://localhost";

struct AssetResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

// The store key a request URI resolves to (before the candidates are tried): query and fragment
// cut, the app prefix and one trailing "/" removed, percent escapes decoded, "" -> "index.html".
std::string request_path(std::string_view uri);

// "a//b/./c\\d" -> "/a/b/c/d"; ".." segments are kept as they are.
std::string asset_key(std::string_view candidate);

AssetResponse answer_asset_request(std::string_view uri, const AssetStore& store, std::string_view policy,
                                   const NonceSource& nonce);

}  // namespace tessavo::shell
