#include <gtest/gtest.h>

#include "src/shell/capability/capability.hpp"

namespace tessavo::shell {
namespace {

const Capability& capability() {
  return Capability::builtin();
}

TEST(Capability, GrantTableShape) {
  EXPECT_EQ(capability().granted().size(), 169u);
  std::size_t fs_keys = 0;
  for (const auto& [key, grants] : capability().granted()) {
    SCOPED_TRACE(key);
    ASSERT_FALSE(grants.empty());
    for (const Grant& grant : grants) {
      EXPECT_TRUE(grant.local);
      EXPECT_EQ(grant.windows, (std::vector<std::string>{"devtools-*", "main", "webview-debugger"}));
      EXPECT_TRUE(grant.webviews.empty());
    }
    if (plugin_module(key) == "fs") ++fs_keys;
  }
  EXPECT_EQ(fs_keys, 24u);
  EXPECT_EQ(capability().granted().at("plugin:fs|read_file").size(), 3u);
  EXPECT_EQ(capability().granted().at("plugin:fs|fstat").size(), 2u);
  EXPECT_EQ(capability().granted().at("plugin:window|is_fullscreen").size(), 2u);
}

TEST(Capability, WindowsAndKeys) {
  struct Case {
    std::string key;
    std::string label;
    bool local;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|toggle_maximize", "webview-debugger", true, true},
      {"plugin:window|toggle_maximize", "devtools-", true, true},
      {"plugin:window|toggle_maximize", "devtools-pixel-7", true, true},
      {"plugin:window|toggle_maximize", "safari-devtools-x", true, false},
      {"plugin:window|toggle_maximize", "Main", true, false},
      {"plugin:window|toggle_maximize", "main2", true, false},
      {"plugin:window|toggle_maximize", "main", false, false},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:window|set_decorations", "main", true, false},
      {"plugin:window|hide", "main", true, false},
      {"plugin:fs|size", "main", true, false},
      {"plugin:updater|check", "main", true, false},
      {"plugin:window", "main", true, false},
      {"get_debug_mode", "main", true, true},
      {"get_debug_mode", "anything", true, true},
      {"get_debug_mode", "main", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capability().check(c.key, c.label, c.local).allowed, c.allowed) << c.key << " from " << c.label;
  }
}

TEST(Capability, ScopeKeysFollowTheAdmittingGrants) {
  EXPECT_EQ(capability().check("plugin:http|fetch", "main", true).scope_keys,
            (std::vector<std::uint64_t>{5}));
  EXPECT_EQ(capability().check("plugin:opener|open_url", "main", true).scope_keys,
            (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(capability().check("plugin:shell|spawn", "main", true).scope_keys,
            (std::vector<std::uint64_t>{3}));
  EXPECT_EQ(capability().check("plugin:fs|read_file", "main", true).scope_keys,
            (std::vector<std::uint64_t>{}));

  Scope fs = capability().effective_scope("fs", {});
  EXPECT_EQ(fs.allow.size(), 42u);
  EXPECT_EQ(fs.allow.back().pattern, "$DATA/TessavoForApps/**");
  Scope http = capability().effective_scope("http", {5});
  ASSERT_EQ(http.allow.size(), 2u);
  EXPECT_EQ(http.allow[0].pattern, "http://localhost:*");
  EXPECT_EQ(capability().effective_scope("opener", {2}).allow.size(), 8u);
}

TEST(Capability, LabelPatterns) {
  EXPECT_TRUE(label_matches("devtools-*", "devtools-"));
  EXPECT_TRUE(label_matches("w?n", "win"));
  EXPECT_TRUE(label_matches("[mx]ain", "main"));
  EXPECT_FALSE(label_matches("main", "main "));
  EXPECT_EQ(plugin_module("plugin:fs|read_file"), "fs");
  EXPECT_EQ(plugin_module("get_debug_mode"), "");
}

}  // namespace
}  // namespace tessavo::shell
