#include "src/shell/gtk/devtools_support.hpp"

#include <gtest/gtest.h>

namespace tessavo::shell {
namespace {

TEST(DevtoolsSupport, LanguageTagsFromLocales) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"de_DE.UTF-8", "de-DE"},
      {"pt_BR", "pt-BR"},
      {"ca_ES.UTF-8@valencia", "ca-ES"},
      {"fr", "fr"},
      {"EN_us", "en-US"},
      {"es_419.UTF-8", "es-419"},
      {"ast_ES", "ast-ES"},
      {"sr_RS@latin", "sr-RS"},
      {"en_XYZ", "en"},
      // The C locales and what is not a language name: a tag that Intl accepts.
      {"C", "en-US"},
      {"C.UTF-8", "en-US"},
      {"POSIX", "en-US"},
      {"", "en-US"},
      {"x", "en-US"},
      {"d3_DE", "en-US"},
      {"../etc", "en-US"},
  };
  for (const auto& [locale, tag] : cases) EXPECT_EQ(language_tag_for_locale(locale), tag) << locale;
}

TEST(DevtoolsSupport, OnlyTheFrontEndsBrowserAlertIsSilenced) {
  const std::string alert = "DevTools is only supported in Chrome, Edge and other Chromium-based browsers.";
  struct Case {
    std::string page;
    std::string message;
    bool silenced;
  };
  const std::vector<Case> cases = {
      {"tessavo://devtools/inspector.html?ws=h:1/p", alert, true},
      {"tessavo://localhost/devtools.html?embedded=1&url=x", alert, true},
      {"tessavo://localhost/", alert, true},
      {"tessavo://localhost", alert, true},
      {"tessavo://devtools/inspector.html", "Something else", false},
      {"tessavo://devtools/inspector.html", "Note: " + alert, false},
      {"https://example.com/devtools.html", alert, false},
      {"tessavo://localhost.evil/", alert, false},
      {"tessavo://devtoolsx/inspector.html", alert, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_devtools_browser_alert(c.page, c.message), c.silenced) << c.page;
}

TEST(DevtoolsSupport, WindowsThatShowTheFrontEnd) {
  for (std::string_view label : {"main", "webview-debugger", "safari-devtools-u1-PID_412-7"})
    EXPECT_TRUE(window_may_show_devtools(label)) << label;
  for (std::string_view label : {"settings", "webview-debugger-2", "devtools"})
    EXPECT_FALSE(window_may_show_devtools(label)) << label;
}

}  // namespace
}  // namespace tessavo::shell
