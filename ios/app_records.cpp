#include "ios/app_records.hpp"

#include "common/text_case.hpp"
#include "ios/ios_error.hpp"
#include "ios/sort_by_key.hpp"

namespace tessavo::ios {

Plist app_lookup_request() {
  Plist request = new_dict();
  dict_set_string(request.get(), "Command", "Lookup");
  Plist options = new_dict();
  dict_set_string(options.get(), "ApplicationType", "User");
  dict_set(request.get(), "ClientOptions", std::move(options));
  return request;
}

std::optional<App> next_app_info(DictCursor& entries) {
  auto entry = entries.next();
  if (!entry) return std::nullopt;
  App app;
  app.bundle_id = std::move(entry->first);
  plist_t info = entry->second;
  if (!is_dict(info)) return app;
  app.name = string_value(dict_get(info, "CFBundleDisplayName"));
  if (!app.name) app.name = string_value(dict_get(info, "CFBundleName"));
  app.version = string_value(dict_get(info, "CFBundleShortVersionString"));
  app.build = string_value(dict_get(info, "CFBundleVersion"));
  app.path = string_value(dict_get(info, "Path"));
  app.debuggable = bool_value(dict_get(dict_get(info, "Entitlements"), "get-task-allow")) == true;
  return app;
}

std::string app_sort_key(const App& app) {
  return unicode_lower(app.name ? *app.name : app.bundle_id);
}

Result<std::vector<App>> apps_from_lookup_answer(plist_t answer) {
  plist_t lookup = dict_get(answer, "LookupResult");
  if (!is_dict(lookup)) return unexpected_response("missing LookupResult dictionary in response");
  std::vector<App> apps;
  DictCursor entries(lookup);
  while (auto app = next_app_info(entries)) apps.push_back(std::move(*app));
  return stable_sorted_by_key(std::move(apps), app_sort_key);
}

}  // namespace tessavo::ios
