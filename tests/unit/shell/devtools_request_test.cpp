#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "src/shell/assets/devtools_request.hpp"
#include "tests/support/precondition.hpp"

namespace tessavo::shell {

// The fixture bundle, embedded by the real embedder as the build embeds the front end.
const EmbeddedAssets& devtools_fixture_assets();

namespace {

std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(TESSAVO_FIXTURE_DIR) + "/devtools_bundle/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(DevtoolsRequest, AddressesMapToBundleKeys) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"tessavo://devtools/inspector.html?ws=127.0.0.1:9223/devtools/page/A#x", "/front_end/inspector.html"},
      {"tessavo://devtools/entrypoints/inspector.js", "/front_end/entrypoints/inspector.js"},
      {"tessavo://devtools//entrypoints/./inspector.js", "/front_end/entrypoints/inspector.js"},
      {"tessavo://devtools/Images/space%20name.md", "/front_end/Images/space name.md"},
      {"tessavo://devtools/LICENSE", "/LICENSE"},
      {"tessavo://devtools/Images/LICENSE", "/front_end/Images/LICENSE"},
      // Nothing outside the bundle's folder, however it is spelt.
      {"tessavo://devtools/../front_end/inspector.html", std::nullopt},
      {"tessavo://devtools/Images/%2e%2e/%2E%2E/secret", std::nullopt},
      {"tessavo://devtools/Images/..%2F..%2Fsecret", std::nullopt},
      {"tessavo://devtools/Images\\..\\inspector.html", std::nullopt},
      {"tessavo://devtools/inspector.html%00.js", std::nullopt},
      {"tessavo://devtools/bad%zzescape", std::nullopt},
      {"tessavo://devtools/trailing%2", std::nullopt},
      {"tessavo://devtools/", std::nullopt},
      {"tessavo://devtools", std::nullopt},
      // Other origins are not the bundle's.
      {"tessavo://devtoolsx/inspector.html", std::nullopt},
      {"tessavo://localhost/inspector.html", std::nullopt},
      {"http://devtools/inspector.html", std::nullopt},
  };
  for (const auto& [uri, key] : cases) EXPECT_EQ(devtools_asset_key(uri), key) << uri;
}

TEST(DevtoolsRequest, ContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/front_end/a.js", "text/javascript; charset=utf-8"},
      {"/front_end/a.MJS", "text/javascript; charset=utf-8"},
      {"/front_end/a.css", "text/css; charset=utf-8"},
      {"/front_end/inspector.html", "text/html; charset=utf-8"},
      {"/front_end/en-US.json", "application/json"},
      {"/front_end/a.js.map", "application/json"},
      {"/front_end/Images/a.svg", "image/svg+xml"},
      {"/front_end/Images/a.png", "image/png"},
      {"/front_end/Images/a.avif", "image/avif"},
      {"/front_end/a.woff2", "font/woff2"},
      {"/front_end/a.md", "text/markdown; charset=utf-8"},
      {"/LICENSE", "text/plain; charset=utf-8"},
      {"/front_end/no_extension", "application/octet-stream"},
      {"/front_end/dir.v2/unknown.xyz", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(devtools_content_type(key), type) << key;
}

TEST(DevtoolsRequest, ServesTheBundleAsItIs) {
  AssetStore store(devtools_fixture_assets());
  struct Case {
    std::string uri;
    std::string file;
    std::string type;
  };
  const std::vector<Case> cases = {
      {"tessavo://devtools/inspector.html?ws=127.0.0.1:1/devtools/page/A", "front_end/inspector.html",
       "text/html; charset=utf-8"},
      {"tessavo://devtools/entrypoints/inspector.js", "front_end/entrypoints/inspector.js",
       "text/javascript; charset=utf-8"},
      {"tessavo://devtools/Images/logo.svg", "front_end/Images/logo.svg", "image/svg+xml"},
      {"tessavo://devtools/LICENSE", "LICENSE", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetResponse response = answer_devtools_request(c.uri, store);
    EXPECT_EQ(response.status, 200);
    // Byte for byte: no nonce placeholders, no policy of the app's pages.
    EXPECT_EQ(response.body, fixture(c.file));
    ASSERT_NE(response.header("Content-Type"), nullptr);
    EXPECT_EQ(*response.header("Content-Type"), c.type);
    EXPECT_EQ(response.header("Content-Security-Policy"), nullptr);
  }
  // Its scripts do not widen the app's policy.
  EXPECT_EQ(devtools_fixture_assets().script_hash_count, 0u);
}

TEST(DevtoolsRequest, MissingAndEscapingAddressesAreNotFound) {
  AssetStore store(devtools_fixture_assets());
  for (std::string_view uri : {"tessavo://devtools/nothing.js", "tessavo://devtools/../LICENSE",
                               "tessavo://devtools/", "tessavo://devtools/front_end/inspector.html"}) {
    AssetResponse response = answer_devtools_request(uri, store);
    EXPECT_EQ(response.status, 404) << uri;
    EXPECT_NE(response.body.find("DevTools front end"), std::string::npos) << response.body;
  }
}

// The build's own table: the package's front end with its licence, when it was installed.
TEST(DevtoolsRequest, TheBuildBundlesTheFrontEndWithItsLicence) {
  AssetStore store(devtools_frontend_assets());
  REQUIRE_PRECONDITION(devtools_frontend_assets().files.count == 0
                           ? std::optional<std::string>("the DevTools front end was not installed")
                           : std::nullopt);
  AssetResponse page = answer_devtools_request("tessavo://devtools/inspector.html?ws=h:1/p", store);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<html"), std::string::npos);
  AssetResponse licence = answer_devtools_request("tessavo://devtools/LICENSE", store);
  EXPECT_EQ(licence.status, 200);
  EXPECT_NE(licence.body.find("Redistribution and use in source and binary forms"), std::string::npos);
  EXPECT_EQ(devtools_frontend_assets().script_hash_count, 0u);
}

}  // namespace
}  // namespace tessavo::shell
