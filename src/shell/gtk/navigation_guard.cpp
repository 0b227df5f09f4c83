#include "src/shell/gtk/navigation_guard.hpp"

#include <string>

#include "src/shell/gtk/default_handler.hpp"
#include "src/shell/gtk/navigation_rules.hpp"

namespace tessavo::shell {
namespace {

NavigationCause cause_of(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      return NavigationCause::LinkClick;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return NavigationCause::FormSubmission;
    default:
      return NavigationCause::Other;
  }
}

gboolean decide_navigation(WebKitPolicyDecision* decision, bool new_window) {
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NavigationRequest request{uri ? uri : "", cause_of(action),
                            webkit_navigation_action_is_user_gesture(action) != FALSE, new_window};
  NavigationVerdict verdict = main_window_navigation(request);
  if (verdict == NavigationVerdict::Allow) return FALSE;  // WebKit's own handling
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::RefuseAndOpenOutside) {
    try {
      open_with_default_handler(std::string(request.uri));
    } catch (const std::exception& e) {
      g_printerr("%s\n", e.what());
    }
  } else if (!new_window) {
    g_printerr("main window: refused to go to %s\n", std::string(request.uri).c_str());
  }
  return TRUE;
}

gboolean decide_response(WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (uri && main_window_may_show(uri)) return FALSE;
  g_printerr("main window: refused to show %s\n", uri ? uri : "(no address)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(decision, false);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_navigation(decision, true);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(decision);
  }
  return FALSE;
}

// WebKit shows its own error page, under the failed address, when a page cannot be loaded.
gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* failing_uri, GError*, gpointer) {
  return failing_uri && is_app_address(failing_uri) ? FALSE : TRUE;
}

}  // namespace

void keep_on_app_pages(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
}

}  // namespace tessavo::shell
