#include "src/shell/gtk/navigation_rules.hpp"

#include <algorithm>
#include <cctype>

#include "src/shell/assets/asset_request.hpp"

namespace tessavo::shell {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f;
  });
}

}  // namespace

bool is_app_address(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  // "tessavo://localhost.example/" and "tessavo://localhost@host/" are other hosts.
  return uri.size() == kAppOrigin.size() ||
         std::string_view("/?#").find(uri[kAppOrigin.size()]) != std::string_view::npos;
}

bool is_web_address(std::string_view uri) {
  if (has_control_or_space(uri)) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_ignoring_case(uri, scheme) && uri.size() > scheme.size()) return true;
  }
  return false;
}

NavigationVerdict main_window_navigation(const NavigationRequest& request) {
  bool clicked = request.cause == NavigationCause::LinkClick || request.new_window;
  if (clicked && request.user_gesture && is_web_address(request.uri))
    return NavigationVerdict::RefuseAndOpenOutside;
  // The shell never opens windows for pages; windows come from create_webview_window.
  if (request.new_window) return NavigationVerdict::Refuse;
  if (is_app_address(request.uri)) return NavigationVerdict::Allow;
  if (request.cause != NavigationCause::Other) return NavigationVerdict::Refuse;
  return NavigationVerdict::Allow;
}

bool main_window_may_show(std::string_view uri) {
  return is_app_address(uri);
}

}  // namespace tessavo::shell
