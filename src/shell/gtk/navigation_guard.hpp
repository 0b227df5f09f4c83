#pragma once
// Keeps a window on the app's own pages (see navigation_rules.hpp): WebKit's policy decisions and
// load failures of its view are answered by those rules.
#include <webkit2/webkit2.h>

namespace tessavo::shell {

void keep_on_app_pages(WebKitWebView* view);

}  // namespace tessavo::shell
