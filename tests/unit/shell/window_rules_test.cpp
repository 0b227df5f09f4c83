#include <gtest/gtest.h>

#include "src/shell/gtk/shell_window.hpp"

namespace tessavo::shell {
namespace {

TEST(WindowRules, PageAddresses) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"index.html", "tessavo://localhost/index.html"},
      {"/", "tessavo://localhost/"},
      {"/?transportId=3&device=Pixel%207", "tessavo://localhost/?transportId=3&device=Pixel%207"},
      {"//double", "tessavo://localhost/double"},
      {"tessavo://localhost/devtools.html", "tessavo://localhost/devtools.html"},
      {"https://example.com/inspector", "https://example.com/inspector"},
      {"HTTP://localhost:9222/", "HTTP://localhost:9222/"},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"data:text/html,<p>", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(window_page_url(url), expected) << url;
}

TEST(WindowRules, Labels) {
  for (const char* good : {"main", "webview-debugger", "devtools-emulator-5554", "a/b:c_d"}) {
    EXPECT_TRUE(valid_window_label(good)) << good;
  }
  for (const char* bad : {"", "with space", "quote\"", "ünïcode", "semi;colon"}) {
    EXPECT_FALSE(valid_window_label(bad)) << bad;
  }
}

}  // namespace
}  // namespace tessavo::shell
