#include "ios/config_profile_records.hpp"

#include "common/text_case.hpp"

namespace tessavo::ios {

Plist profile_list_request() {
  Plist request = new_dict();
  dict_set_string(request.get(), "RequestType", "GetProfileList");
  return request;
}

namespace {

char fold_ascii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_proxy_ca(const std::optional<std::string>& display_name,
                 const std::optional<std::string>& organization) {
  if (display_name && equals_ignoring_ascii_case(*display_name, kProxyCaDisplayName)) return true;
  return organization && unicode_lower(*organization).find("tessavo") != std::string::npos;
}

ConfigProfile config_profile_from(std::string identifier, plist_t metadata) {
  ConfigProfile profile;
  profile.identifier = std::move(identifier);
  if (!is_dict(metadata)) return profile;
  profile.display_name = string_value(dict_get(metadata, "PayloadDisplayName"));
  profile.uuid = string_value(dict_get(metadata, "PayloadUUID"));
  profile.organization = string_value(dict_get(metadata, "PayloadOrganization"));
  profile.description = string_value(dict_get(metadata, "PayloadDescription"));
  // 64 bits kept as a signed number: 2^63..2^64-1 read as negative, as the device wrote them.
  if (auto bits = integer_bits(dict_get(metadata, "PayloadVersion")))
    profile.version = static_cast<std::int64_t>(*bits);
  profile.removal_disallowed = bool_value(dict_get(metadata, "PayloadRemovalDisallowed")).value_or(false);
  plist_t types = dict_get(metadata, "PayloadTypes");
  std::uint32_t index = 0;
  while (auto type = next_string_in_array(types, index)) {
    if (type->starts_with("com.apple.security")) profile.has_certificate = true;
    profile.payload_types.push_back(std::move(*type));
  }
  profile.is_proxy_ca = is_proxy_ca(profile.display_name, profile.organization);
  return profile;
}

IosResult<std::vector<ConfigProfile>> config_profiles_from_response(plist_t response) {
  if (!is_dict(response)) return IosError::config_profile_read("response was not a dictionary");
  if (auto status = string_value(dict_get(response, "Status")); status && *status != "Acknowledged") {
    return IosError::config_profile_read("device returned status " + *status);
  }
  plist_t metadata = dict_get(response, "ProfileMetadata");
  std::vector<std::string> identifiers;
  if (plist_t ordered = dict_get(response, "OrderedIdentifiers"); is_array(ordered)) {
    std::uint32_t index = 0;
    while (auto identifier = next_string_in_array(ordered, index))
      identifiers.push_back(std::move(*identifier));
  } else {
    DictCursor keys(metadata);
    while (auto key = next_dictionary_key(keys)) identifiers.push_back(std::move(*key));
  }
  std::vector<ConfigProfile> profiles;
  profiles.reserve(identifiers.size());
  for (std::string& identifier : identifiers) {
    plist_t entry = dict_get(metadata, identifier.c_str());
    profiles.push_back(config_profile_from(std::move(identifier), entry));
  }
  return profiles;
}

IosResult<std::vector<ConfigProfile>> config_profiles_from_bytes(std::string_view bytes) {
  auto parsed = parse_plist(bytes);
  if (!parsed.ok()) return IosError::config_profile_read("could not decode response: " + parsed.error());
  return config_profiles_from_response(parsed.value().get());
}

}  // namespace tessavo::ios
