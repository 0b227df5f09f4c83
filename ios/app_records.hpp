#pragma once
// Installed apps as the installation proxy's Lookup describes them, apart from any connection.
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "ios/plist.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

inline constexpr const char* kInstallationProxyService = "com.apple.mobile.installation_proxy";

Plist app_lookup_request();
// The next app of a "LookupResult" dictionary; none at the end.
std::optional<App> next_app_info(DictCursor& entries);
// Name, else bundle id, lower-cased.
std::string app_sort_key(const App& app);
// The apps of a Lookup answer, sorted.
Result<std::vector<App>> apps_from_lookup_answer(plist_t answer);

}  // namespace tessavo::ios
