#include "ios/webinspector/webview_records.hpp"

#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {

std::vector<WebviewApp> applications_of_report(plist_t argument) {
  std::vector<WebviewApp> apps;
  DictCursor cursor(dict_get(argument, wir_key::kApplicationDictionary));
  while (auto entry = cursor.next()) {
    WebviewApp app;
    app.id = entry->first;
    app.name = string_value(dict_get(entry->second, wir_key::kApplicationName));
    app.bundle_id = string_value(dict_get(entry->second, wir_key::kApplicationBundleIdentifier));
    app.is_proxy = bool_value(dict_get(entry->second, wir_key::kIsApplicationProxy)).value_or(false);
    apps.push_back(std::move(app));
  }
  return apps;
}

std::optional<std::vector<InspectorPage>> pages_of_listing(plist_t argument, const std::string& app_id) {
  const auto named = string_value(dict_get(argument, wir_key::kApplicationIdentifier));
  if (named && *named != app_id) return std::nullopt;
  std::vector<InspectorPage> pages;
  DictCursor cursor(dict_get(argument, wir_key::kListing));
  while (auto entry = cursor.next()) {
    if (!is_dict(entry->second)) continue;
    InspectorPage page;
    page.app_id = app_id;
    page.page_id = page_id_of(dict_get(entry->second, wir_key::kPageIdentifier));
    page.title = string_value(dict_get(entry->second, wir_key::kTitle));
    page.url = string_value(dict_get(entry->second, wir_key::kUrl));
    pages.push_back(std::move(page));
  }
  return pages;
}

std::uint32_t page_id_of(plist_t node) {
  const auto bits = integer_bits(node);
  if (!bits || (*bits >> 63) != 0) return 0;
  return static_cast<std::uint32_t>(*bits & 0xffffffffu);
}

Json to_json(const InspectorPage& page) {
  Json out = Json::object();
  out["app_id"] = page.app_id;
  out["page_id"] = page.page_id;
  out["title"] = optional_json(page.title);
  out["url"] = optional_json(page.url);
  return out;
}

Json to_json(const WebviewApp& app) {
  Json out = Json::object();
  out["id"] = app.id;
  out["name"] = optional_json(app.name);
  out["bundle_id"] = optional_json(app.bundle_id);
  out["is_proxy"] = app.is_proxy;
  Json pages = Json::array();
  for (const InspectorPage& page : app.pages) pages.push_back(to_json(page));
  out["pages"] = std::move(pages);
  return out;
}

Json to_json(const std::vector<WebviewApp>& apps) {
  Json out = Json::array();
  for (const WebviewApp& app : apps) out.push_back(to_json(app));
  return out;
}

}  // namespace tessavo::ios::webinspector
