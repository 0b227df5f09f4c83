#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/shell/gtk/navigation_rules.hpp"

namespace tessavo::shell {
namespace {

using Cause = NavigationCause;
using Verdict = NavigationVerdict;

TEST(NavigationRules, AppAndWebAddresses) {
  for (const char* app : {"tessavo://localhost", "tessavo://localhost/", "tessavo://localhost/index.html?x=1",
                          "tessavo://localhost#top", "tessavo://localhost?q"}) {
    EXPECT_TRUE(is_app_address(app)) << app;
  }
  for (const char* other : {"tessavo://localhost.example/", "tessavo://localhost@evil.example/",
                            "tessavo://localhost:8080/", "tessavo://devtools/inspector.html",
                            "http://localhost/", "TESSAVO://LOCALHOST/", "about:blank", ""}) {
    EXPECT_FALSE(is_app_address(other)) << other;
  }
  for (const char* web :
       {"http://127.0.0.1:47180/evil-creative", "https://example.com/", "HTTPS://Example.com"}) {
    EXPECT_TRUE(is_web_address(web)) << web;
  }
  for (const char* other :
       {"http://", "https:example.com", "mailto:a@example.com", "file:///etc/passwd", "javascript:alert(1)",
        "tessavo://localhost/", "http://a.example/\n", "http://a b.example/", "ftp://example.com/"}) {
    EXPECT_FALSE(is_web_address(other)) << other;
  }
}

TEST(NavigationRules, MainWindowNavigations) {
  struct Case {
    std::string uri;
    Cause cause;
    bool gesture;
    bool new_window;
    Verdict verdict;
  };
  const std::string evil = "http://127.0.0.1:47180/evil-creative";
  const std::vector<Case> cases = {
      // The app's own pages: links, reloads, the start.
      {"tessavo://localhost/index.html", Cause::Other, false, false, Verdict::Allow},
      {"tessavo://localhost/devtools.html?url=x", Cause::LinkClick, true, false, Verdict::Allow},
      // A web link the user clicks opens in the browser, in place or in a new window.
      {evil, Cause::LinkClick, true, false, Verdict::RefuseAndOpenOutside},
      {"https://news.example/a?utm_source=app", Cause::Other, true, true, Verdict::RefuseAndOpenOutside},
      // Without the user's click nothing opens anywhere.
      {evil, Cause::LinkClick, false, false, Verdict::Refuse},
      {evil, Cause::Other, false, true, Verdict::Refuse},
      // Windows are never opened for pages, not even for the app's own.
      {"tessavo://localhost/index.html", Cause::LinkClick, true, true, Verdict::Refuse},
      // Forms and links to anything else go nowhere.
      {evil, Cause::FormSubmission, true, false, Verdict::Refuse},
      {"tessavo://devtools/inspector.html", Cause::LinkClick, true, false, Verdict::Refuse},
      {"mailto:a@example.com", Cause::LinkClick, true, false, Verdict::Refuse},
      {"file:///etc/passwd", Cause::LinkClick, true, false, Verdict::Refuse},
      // Loads of inner frames the page's policy allows (the DevTools front end); in the main frame
      // they are stopped at their response.
      {"tessavo://devtools/inspector.html", Cause::Other, false, false, Verdict::Allow},
      {"http://localhost:9222/frame.html", Cause::Other, false, false, Verdict::Allow},
  };
  for (const Case& c : cases) {
    NavigationRequest request{c.uri, c.cause, c.gesture, c.new_window};
    EXPECT_EQ(main_window_navigation(request), c.verdict)
        << c.uri << " cause " << int(c.cause) << " gesture " << c.gesture << " new window " << c.new_window;
  }
}

TEST(NavigationRules, MainWindowShowsOnlyAppPages) {
  EXPECT_TRUE(main_window_may_show("tessavo://localhost/index.html"));
  for (const char* other : {"http://127.0.0.1:47180/evil-creative", "tessavo://devtools/LICENSE",
                            "http://localhost:1420/", "about:blank"}) {
    EXPECT_FALSE(main_window_may_show(other)) << other;
  }
}

}  // namespace
}  // namespace tessavo::shell
