#pragma once
// Answers requests of the DevTools front end bundled with the program, served from the app scheme
// under an origin of its own (tessavo://devtools) so that its pages get no access to the app's
// commands and the app's pages keep their policy.
#include <optional>
#include <string>
#include <string_view>

#include "src/shell/assets/asset_request.hpp"
#include "src/shell/assets/asset_store.hpp"

namespace tessavo::shell {

inline constexpr std::string_view kDevtoolsOrigin = "tessavo://devtools";

// The table of the bundled front end; defined by the build's generated source (empty when the
// front end's package was not installed at build time).
const EmbeddedAssets& devtools_frontend_assets();

// Whether a request of the app scheme addresses the DevTools origin.
bool is_devtools_uri(std::string_view uri);

// The store key of a DevTools address ("tessavo://devtools/inspector.html?ws=..." ->
// "/front_end/inspector.html", ".../LICENSE" -> "/LICENSE"); nothing for an address outside the
// origin, an empty path, a ".." segment, a NUL or a backslash.
std::optional<std::string> devtools_asset_key(std::string_view uri);

// The content type of a bundled file, by its extension.
std::string devtools_content_type(std::string_view key);

AssetResponse answer_devtools_request(std::string_view uri, const AssetStore& store);

}  // namespace tessavo::shell
