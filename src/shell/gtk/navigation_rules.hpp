#pragma once
// What the main window may show: only the app's own pages. A link the user clicks to a web address
// opens in the user's browser instead; every other way elsewhere is refused.
#include <string_view>

namespace tessavo::shell {

enum class NavigationCause { LinkClick, FormSubmission, Other };

enum class NavigationVerdict { Allow, Refuse, RefuseAndOpenOutside };

struct NavigationRequest {
  std::string_view uri;
  NavigationCause cause = NavigationCause::Other;
  bool user_gesture = false;
  bool new_window = false;  // target="_blank", window.open
};

// Whether an address is one of the app's own pages (tessavo://localhost).
bool is_app_address(std::string_view uri);

// Whether an address is one for the user's browser: http or https.
bool is_web_address(std::string_view uri);

// Asked before the request is made, for the main window's page and its inner frames alike. Loads
// that are not a click or a form (a script, an inner frame's src) pass here: inner frames stay
// under the page's own policy, and the main frame is checked again by main_window_may_show.
NavigationVerdict main_window_navigation(const NavigationRequest& request);

// Asked when a response arrives for the main window's own document.
bool main_window_may_show(std::string_view uri);

}  // namespace tessavo::shell
