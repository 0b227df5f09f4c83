#include "ios/provisioning_profile_records.hpp"

#include "common/text_case.hpp"
#include "ios/ios_error.hpp"
#include "ios/sort_by_key.hpp"

namespace tessavo::ios {

Plist copy_all_profiles_request() {
  Plist request = new_dict();
  dict_set_string(request.get(), "MessageType", "CopyAll");
  dict_set_string(request.get(), "ProfileType", "Provisioning");
  return request;
}

std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle) {
  const std::size_t at = haystack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::optional<std::int64_t> plist_date_to_unix_secs(plist_t dict, const char* key) {
  auto seconds = date_unix_seconds(dict_get(dict, key));
  if (!seconds || *seconds < 0) return std::nullopt;
  return seconds;
}

std::optional<Profile> profile_from_blob(std::string_view blob) {
  auto start = find_bytes(blob, "<?xml");
  if (!start) return std::nullopt;
  auto end = find_bytes(blob.substr(*start), "</plist>");
  if (!end) return std::nullopt;
  auto parsed = parse_plist(blob.substr(*start, *end + 8));
  if (!parsed.ok() || !is_dict(parsed.value().get())) return std::nullopt;
  plist_t dict = parsed.value().get();
  Profile profile;
  profile.name = string_value(dict_get(dict, "Name"));
  profile.team_name = string_value(dict_get(dict, "TeamName"));
  profile.team_id = string_value(array_item(dict_get(dict, "TeamIdentifier"), 0));
  profile.uuid = string_value(dict_get(dict, "UUID"));
  profile.expires_at = plist_date_to_unix_secs(dict, "ExpirationDate");
  profile.created_at = plist_date_to_unix_secs(dict, "CreationDate");
  profile.provisions_all_devices = bool_value(dict_get(dict, "ProvisionsAllDevices")).value_or(false);
  profile.device_count = array_size(dict_get(dict, "ProvisionedDevices"));
  profile.get_task_allow = bool_value(dict_get(dict_get(dict, "Entitlements"), "get-task-allow")) == true;
  return profile;
}

std::optional<Profile> next_provisioning_profile(const std::vector<std::string>& blobs, std::size_t& index) {
  while (index < blobs.size()) {
    if (auto profile = profile_from_blob(blobs[index++])) return profile;
  }
  return std::nullopt;
}

std::string profile_sort_key(const Profile& profile) {
  return unicode_lower(profile.name ? *profile.name : profile.uuid.value_or(""));
}

Result<std::vector<Profile>> profiles_from_copy_all_answer(plist_t answer) {
  plist_t payload = dict_get(answer, "Payload");
  if (!is_array(payload)) return unexpected_response("missing Payload array in CopyAll response");
  std::vector<std::string> blobs;
  const std::uint32_t count = array_size(payload);
  blobs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto blob = data_value(array_item(payload, i));
    if (!blob) return unexpected_response("CopyAll Payload array contains non-data entry");
    blobs.push_back(std::move(*blob));
  }
  std::vector<Profile> profiles;
  std::size_t index = 0;
  while (auto profile = next_provisioning_profile(blobs, index)) profiles.push_back(std::move(*profile));
  return stable_sorted_by_key(std::move(profiles), profile_sort_key);
}

}  // namespace tessavo::ios
