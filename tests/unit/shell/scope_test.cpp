#include <gtest/gtest.h>

#include <filesystem>

#include "src/shell/capability/scope_check.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::shell {
namespace {
namespace fs = std::filesystem;

class FileScopeTest : public ::testing::Test {
 protected:
  FileScopeTest() {
    variables_.set("Data", dir_.path() / "data");
    variables_.set("AppData", dir_.path() / "data" / "tessavo.for.apps");
    variables_.set("AppConfig", dir_.path() / "config" / "tessavo.for.apps");
    variables_.set("AppLocalData", dir_.path() / "data" / "tessavo.for.apps");
    variables_.set("AppCache", dir_.path() / "cache" / "tessavo.for.apps");
    variables_.set("AppLog", dir_.path() / "data" / "tessavo.for.apps" / "logs");
    dir_.write("data/TessavoForApps/apks/app.apk", "apk");
    dir_.write("data/tessavo.for.apps/store.json", "{}");
    dir_.write("outside/secret.txt", "secret");
    fs::create_directories(dir_.path() / "data/TessavoForApps/screenshots");
    fs::create_directory_symlink(dir_.path() / "outside", dir_.path() / "data/TessavoForApps/link");
    fs::create_symlink(dir_.path() / "outside/new.txt", dir_.path() / "data/TessavoForApps/dangling");
  }

  bool allowed(const fs::path& path, const PickedPaths* picked = nullptr) {
    return path_allowed(scope_, path, variables_, picked);
  }

  testing::TempDir dir_;
  PathVariables variables_;
  Scope scope_ = Capability::builtin().effective_scope("fs", {});
};

TEST_F(FileScopeTest, PathsInsideAndOutside) {
  const fs::path root = dir_.path();
  struct Case {
    fs::path path;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {root / "data/TessavoForApps", true},
      {root / "data/TessavoForApps/apks/app.apk", true},
      {root / "data/TessavoForApps/screenshots/new.png", true},  // not there yet
      {root / "data/tessavoforapps/apks/app.apk", false},        // another folder on Linux
      {root / "data/TessavoForApps/apks/../apks/app.apk", true},
      {root / "data/tessavo.for.apps/store.json", true},
      {root / "data/tessavo.for.apps/deep/er/file", true},
      {root / "data/TessavoForApps/../outside.txt", false},
      {root / "data/TessavoForApps/apks/../../../outside/secret.txt", false},
      {root / "data/TessavoForApps/missing/../../../outside/secret.txt", false},
      {root / "data/TessavoForApps/link/secret.txt", false},  // a link that leads out
      {root / "data/TessavoForApps/link", false},
      {root / "data/TessavoForApps/dangling", false},  // writing through it would land outside
      {root / "data", false},
      {root / "outside/secret.txt", false},
      {"relative/path", false},
      {"/etc/passwd", false},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed(c.path), c.allowed) << c.path;
}

TEST_F(FileScopeTest, PickedFilesAreAllowedAfterwards) {
  PickedPaths picked;
  fs::path secret = dir_.path() / "outside/secret.txt";
  EXPECT_FALSE(allowed(secret, &picked));
  picked.add(secret);
  EXPECT_TRUE(allowed(secret, &picked));
  EXPECT_TRUE(allowed(dir_.path() / "data/TessavoForApps/link/secret.txt", &picked));  // the same file
  EXPECT_FALSE(allowed(dir_.path() / "outside/other.txt", &picked));
}

TEST(PathPattern, Wildcards) {
  EXPECT_TRUE(path_pattern_matches("/a/*", "/a/b"));
  EXPECT_FALSE(path_pattern_matches("/a/*", "/a/b/c"));
  EXPECT_FALSE(path_pattern_matches("/a/*", "/a"));
  EXPECT_TRUE(path_pattern_matches("/a/**", "/a"));
  EXPECT_TRUE(path_pattern_matches("/a/**", "/a/b/c"));
  EXPECT_TRUE(path_pattern_matches("/a/*.apk", "/a/x.apk"));
  EXPECT_FALSE(path_pattern_matches("/a/*.apk", "/a/x.APK"));
  EXPECT_FALSE(path_pattern_matches("/A/*", "/a/b"));
  EXPECT_FALSE(path_pattern_matches("/a", "/ab"));
}

TEST(UrlScope, AddressesOfTheGrants) {
  Scope http = Capability::builtin().effective_scope("http", {5});
  Scope opener = Capability::builtin().effective_scope("opener", {2});
  struct Case {
    const Scope* scope;
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {&http, "http://localhost:9222/json/version", true},
      {&http, "http://127.0.0.1:1/", true},
      {&http, "http://LOCALHOST:9222/json", true},
      {&http, "https://localhost:9222/json/version", false},
      {&http, "http://192.168.1.5:9222/json", false},
      {&http, "http://localhost.example.com:80/", false},
      {&http, "http://localhost:1@example.com/", false},
      {&http, "http://localhost/", false},
      {&opener, "https://ads.example.com/landing?x=1", true},
      {&opener, "http://example.com", true},
      {&opener, "mailto:someone@example.com", true},
      {&opener, "tel:+123", true},
      {&opener, "file:///etc/passwd", false},
      {&opener, "javascript:alert(1)", false},
      {&opener, "ftp://example.com/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_allowed(*c.scope, c.url), c.allowed) << c.url;
}

TEST(ProgramScope, OnlyTheSidecar) {
  Scope spawn = Capability::builtin().effective_scope("shell", {3});
  EXPECT_TRUE(program_allowed(spawn, "binaries/sidecar/adb", true));
  EXPECT_FALSE(program_allowed(spawn, "binaries/sidecar/adb", false));
  EXPECT_FALSE(program_allowed(spawn, "adb", true));
  EXPECT_FALSE(program_allowed(spawn, "adb", false));
  EXPECT_FALSE(
      program_allowed(Capability::builtin().effective_scope("shell", {}), "binaries/sidecar/adb", true));
}

}  // namespace
}  // namespace tessavo::shell
