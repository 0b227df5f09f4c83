#include "config/app_config.hpp"

#include <gtest/gtest.h>

namespace tessavo::config {
namespace {

TEST(AppConfig, IdentityAndVersion) {
  AppConfig config = build_app_config();
  EXPECT_EQ(config.product_name, "Tessavo For Apps");
  EXPECT_EQ(config.identifier, "tessavo.for.apps");
  EXPECT_EQ(config.main_executable_name, "zorv");
  EXPECT_EQ(config.package.version.major, 2u);
  EXPECT_EQ(config.package.version.minor, 0u);
  EXPECT_EQ(config.package.version.patch, 3u);
  EXPECT_TRUE(config.package.version.pre_release.empty());
  EXPECT_TRUE(config.package.version.build.empty());
  EXPECT_EQ(config.external_binaries, std::vector<std::string>{"binaries/sidecar/adb"});
}

TEST(AppConfig, TheOneMainWindow) {
  AppConfig config = build_app_config();
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1200);
  EXPECT_EQ(w.height, 800);
  EXPECT_EQ(w.min_width, 1200);
  EXPECT_EQ(w.min_height, 800);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(w.title, "Tessavo for Apps");
}

TEST(AppConfig, ContentSecurityPolicyText) {
  EXPECT_EQ(csp_text(build_app_config().csp),
            "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' asset: https: data: blob:; "
            "connect-src 'self' ipc: http://ipc.localhost http://localhost:* ws://localhost:* "
            "https://community.tessavo.app "
            "https://*.tessavo.app; font-src 'self' data:; "
            "frame-src 'self' http://localhost:* http://devtools.tessavo.app tessavo://devtools");
}

TEST(ParseSemver, AcceptsValidAndRefusesMalformedVersions) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {{"2.0.3", true},   {"1.0.0-beta.1+exp.sha", true},
                        {"2.0", false},    {"02.0.3", false},
                        {"2.0.3-", false}, {"2.0.x", false},
                        {"", false}};
  for (const auto& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
  auto v = parse_semver("1.0.0-beta.1+exp.sha");
  EXPECT_EQ(v->pre_release, "beta.1");
  EXPECT_EQ(v->build, "exp.sha");
}

}  // namespace
}  // namespace tessavo::config
