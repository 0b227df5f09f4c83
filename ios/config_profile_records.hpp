#pragma once
// Configuration profiles as the profile installer's GetProfileList describes them, apart from any
// connection, with the check for the profile that carries this program's root certificate.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ios/ios_error.hpp"
#include "ios/plist.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

inline constexpr const char* kProfileInstallerService = "com.apple.mobile.MCInstall";
// The display name of the profile the proxy builds for its root certificate.
inline constexpr std::string_view kProxyCaDisplayName = "Tessavo Root CA";

Plist profile_list_request();
bool is_proxy_ca(const std::optional<std::string>& display_name,
                 const std::optional<std::string>& organization);
// One record from a profile's identifier and its metadata (null when there is none).
ConfigProfile config_profile_from(std::string identifier, plist_t metadata);
// The records of a GetProfileList response; ConfigProfileRead errors for a response that is not one.
IosResult<std::vector<ConfigProfile>> config_profiles_from_response(plist_t response);
// The response bytes as the device framed them, read as XML or binary.
IosResult<std::vector<ConfigProfile>> config_profiles_from_bytes(std::string_view bytes);

}  // namespace tessavo::ios
