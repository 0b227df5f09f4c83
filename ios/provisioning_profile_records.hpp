#pragma once
// Provisioning profiles as the profile agent's CopyAll hands them out, apart from any connection.
// Each profile is a signed message; its XML property list is cut out without checking the signature
// (display only).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "ios/plist.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

inline constexpr const char* kProfileAgentService = "com.apple.misagent";

Plist copy_all_profiles_request();
std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle);
// Whole seconds since 1970 of a date member at or after 1970; none otherwise.
std::optional<std::int64_t> plist_date_to_unix_secs(plist_t dict, const char* key);
// The profile read from one blob.
std::optional<Profile> profile_from_blob(std::string_view blob);
// The next profile from blobs[index...], skipping blobs that hold none; none at the end.
std::optional<Profile> next_provisioning_profile(const std::vector<std::string>& blobs, std::size_t& index);
// Name, else UUID, else empty, lower-cased.
std::string profile_sort_key(const Profile& profile);
// The profiles of a CopyAll answer, sorted.
Result<std::vector<Profile>> profiles_from_copy_all_answer(plist_t answer);

}  // namespace tessavo::ios
