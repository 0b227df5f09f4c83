#include "src/shell/gtk/devtools_support.hpp"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "src/shell/assets/devtools_request.hpp"

namespace tessavo::shell {
namespace {

bool all_of(std::string_view text, int (*test)(int)) {
  for (char c : text) {
    if (!test(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The locale the user's messages are in, as the C library picks it.
std::string user_locale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_ALERT) return FALSE;
  const char* uri = webkit_web_view_get_uri(view);
  const char* message = webkit_script_dialog_get_message(dialog);
  // TRUE: handled, the alert is dismissed without being shown.
  return uri && message && is_devtools_browser_alert(uri, message) ? TRUE : FALSE;
}

}  // namespace

const std::string_view kDevtoolsCompatibilityScript = R"js((function () {
  // Chrome's shadow roots have their own selection; the document's is the same one in WebKit.
  if (typeof ShadowRoot !== "undefined" && !ShadowRoot.prototype.getSelection) {
    ShadowRoot.prototype.getSelection = function () { return document.getSelection(); };
  }
  // WebKit rejects :host-context() rules, and one rejected rule stops the editor's style set from
  // mounting. A rule that never applies takes its place so that later indexes stay right.
  var insertRule = CSSStyleSheet.prototype.insertRule;
  CSSStyleSheet.prototype.insertRule = function (rule, index) {
    try {
      return insertRule.apply(this, arguments);
    } catch (error) {
      if (typeof rule !== "string" || rule.indexOf(":host-context(") < 0) throw error;
      return insertRule.call(this, "@media not all {}", index === undefined ? 0 : index);
    }
  };
})();)js";

std::string language_tag_for_locale(std::string_view locale) {
  const std::string fallback = "en-US";
  std::size_t cut = locale.find_first_of(".@");
  std::string_view name = locale.substr(0, cut);
  if (name.empty() || name == "C" || name == "POSIX") return fallback;
  std::size_t underscore = name.find('_');
  std::string_view language = name.substr(0, underscore);
  if (language.size() < 2 || language.size() > 3 || !all_of(language, std::isalpha)) return fallback;
  std::string tag;
  for (char c : language) tag += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (underscore == std::string_view::npos) return tag;
  std::string_view region = name.substr(underscore + 1);
  bool letters = region.size() == 2 && all_of(region, std::isalpha);
  bool digits = region.size() == 3 && all_of(region, std::isdigit);
  if (!letters && !digits) return tag;
  tag += '-';
  for (char c : region) tag += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tag;
}

bool window_may_show_devtools(std::string_view label) {
  return label == "main" || label == "webview-debugger" || starts_with(label, "safari-devtools-");
}

bool is_devtools_browser_alert(std::string_view page_uri, std::string_view message) {
  // The signal does not say which frame raised the alert: the front end may sit two frames deep in
  // one of the app's pages, so any page of the app scheme qualifies; the app itself never says this.
  bool app_page = starts_with(page_uri, kAppOrigin) &&
                  (page_uri.size() == kAppOrigin.size() ||
                   std::string_view("/?#").find(page_uri[kAppOrigin.size()]) != std::string_view::npos);
  return (app_page || is_devtools_uri(page_uri)) &&
         starts_with(message, "DevTools is only supported in Chrome");
}

void set_preferred_languages(WebKitWebContext* context) {
  std::string tag = language_tag_for_locale(user_locale());
  const char* languages[] = {tag.c_str(), nullptr};
  webkit_web_context_set_preferred_languages(context, languages);
}

void prepare_view_for_devtools(WebKitWebView* view) {
  // The Styles pane waits for requestIdleCallback, which WebKitGTK ships turned off.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  WebKitFeatureList* features = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (std::strcmp(webkit_feature_get_identifier(feature), "RequestIdleCallback") == 0) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      found = true;
      break;
    }
  }
  webkit_feature_list_unref(features);
  if (!found)
    g_printerr("WebKit has no RequestIdleCallback feature; the DevTools Styles pane may not load\n");

  const std::string allow_pattern = std::string(kDevtoolsOrigin) + "/*";
  const char* allow[] = {allow_pattern.c_str(), nullptr};
  const std::string source(kDevtoolsCompatibilityScript);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);

  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

}  // namespace tessavo::shell
