#pragma once
// What the bundled DevTools front end needs from WebKitGTK beyond what it offers by default: a real
// language tag, requestIdleCallback, two missing DOM pieces, and silence for its "only Chrome" alert.
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tessavo::shell {

// A BCP 47 tag for a POSIX locale name ("de_DE.UTF-8@euro" -> "de-DE"); "en-US" for the C and
// POSIX locales and for anything that is not a language name.
std::string language_tag_for_locale(std::string_view locale);

// Whether a window of this label can show the DevTools front end (directly or in an inner frame).
bool window_may_show_devtools(std::string_view label);

// Whether an alert with this text, raised in a view whose page is `page_uri` (an app page or the
// front end itself), is the front end's refusal of browsers other than Chrome.
bool is_devtools_browser_alert(std::string_view page_uri, std::string_view message);

// Run at document start in every frame of the DevTools origin.
extern const std::string_view kDevtoolsCompatibilityScript;

// The languages of the whole context (WebKit has no per-view list) from the user's locale.
void set_preferred_languages(WebKitWebContext* context);

// Turns on what the front end needs in one view; only frames of the DevTools origin get the script.
void prepare_view_for_devtools(WebKitWebView* view);

}  // namespace tessavo::shell
