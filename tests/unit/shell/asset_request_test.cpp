#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>

#include "src/shell/assets/asset_request.hpp"
#include "src/shell/assets/brotli_codec.hpp"
#include "src/shell/assets/script_hash.hpp"
#include "tools/asset_embedder/phf_builder.hpp"

namespace tessavo::shell {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'unsafe-eval'; style-src 'self' 'unsafe-inline'";

std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(TESSAVO_FIXTURE_DIR) + "/site/" + relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Nonces that count up, so each response's nonces are known and distinct.
struct CountingNonce {
  std::shared_ptr<std::atomic<std::uint64_t>> next = std::make_shared<std::atomic<std::uint64_t>>(1000);
  std::uint64_t operator()() const { return (*next)++; }
};

class AssetRequestTest : public ::testing::Test {
 protected:
  AssetResponse get(std::string_view uri) {
    return answer_asset_request(uri, store_, kPolicy, CountingNonce{nonces_});
  }

  AssetStore store_{embedded_assets()};
  CountingNonce nonces_;
};

std::string header(const AssetResponse& response, std::string_view name) {
  const std::string* value = response.header(name);
  return value ? *value : "<none>";
}

TEST_F(AssetRequestTest, PathsResolveToTheExpectedFiles) {
  struct Case {
    std::string uri;
    std::string file;  // the fixture whose content is served
    std::string type;
    bool policy;
  };
  const std::vector<Case> cases = {
      {"tessavo://localhost/", "index.html", "text/html", true},
      {"tessavo://localhost", "index.html", "text/html", true},
      {"tessavo://localhost/report", "index.html", "text/html", true},
      {"tessavo://localhost/?transportId=3&device=Pixel", "index.html", "text/html", true},
      {"tessavo://localhost/index", "index.html", "text/html", true},
      {"tessavo://localhost/assets/", "index.html", "text/html", true},
      {"tessavo://localhost/Index.html", "index.html", "text/html", true},  // case-sensitive: falls back
      {"http://elsewhere/assets/app-Ab12_x-9.js", "index.html", "text/html", true},
      {"tessavo://localhost/assets/app-Ab12_x-9.js?v=1#top", "assets/app-Ab12_x-9.js", "text/javascript",
       false},
      {"tessavo://localhost//assets//chunk-Zz9.js", "assets/chunk-Zz9.js", "text/javascript", false},
      {"tessavo://localhost/assets/./index-Qq1.css", "assets/index-Qq1.css", "text/css", false},
      {"tessavo://localhost/%61ssets/index-Qq1.css", "assets/index-Qq1.css", "text/css", false},
      {"tessavo://localhost/caf%C3%A9.txt", "café.txt", "text/plain", false},
      {"tessavo://localhost/assets/icons/iconCopy.svg", "assets/icons/iconCopy.svg", "image/svg+xml", false},
      {"tessavo://localhost/logo.png", "logo.png", "image/png", false},
      {"tessavo://localhost/assets/Figtree-Variable-k2.ttf", "assets/Figtree-Variable-k2.ttf",
       "application/font-sfnt", false},
      {"tessavo://localhost/notice.txt", "notice.txt", "text/plain", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    AssetResponse response = get(c.uri);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(header(response, "Access-Control-Allow-Origin"), "tessavo://localhost");
    EXPECT_EQ(header(response, "Content-Type"), c.type);
    EXPECT_EQ(response.header("Content-Security-Policy") != nullptr, c.policy);
    if (!c.policy)
      EXPECT_EQ(response.body, fixture(c.file));
    else
      EXPECT_NE(response.body.find("<title>Fixture</title>"), std::string::npos);
  }
}

TEST_F(AssetRequestTest, DevtoolsPageCarriesItsInlineScriptHashAndAFreshStyleNonce) {
  AssetResponse first = get("tessavo://localhost/devtools?embedded=1&url=ws%3A%2F%2F127.0.0.1");
  AssetResponse second = get("tessavo://localhost/devtools.html?embedded=1");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(header(first, "Content-Type"), "text/html");

  std::string source = fixture("devtools.html");
  std::string inline_script = "window.embedded = new URLSearchParams(location.search).has('embedded');";
  std::string policy = header(first, "Content-Security-Policy");
  EXPECT_NE(policy.find(sha256_source(inline_script)), std::string::npos) << policy;

  auto nonce_in_body = [](const std::string& body) {
    std::size_t at = body.find("<style nonce=\"");
    EXPECT_NE(at, std::string::npos) << body;
    at += 14;
    return body.substr(at, body.find('"', at) - at);
  };
  std::string nonce = nonce_in_body(first.body);
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"), std::string::npos)
      << policy;
  std::string other = nonce_in_body(second.body);
  EXPECT_NE(nonce, other);
  EXPECT_NE(header(second, "Content-Security-Policy").find("'nonce-" + other + "'"), std::string::npos);
  EXPECT_EQ(first.body.find("__TESSAVO_"), std::string::npos);
}

TEST_F(AssetRequestTest, EveryScriptHashInThePolicyMatchesAServedScript) {
  std::string policy = header(get("tessavo://localhost/"), "Content-Security-Policy");
  std::set<std::string> served;
  for (const char* script : {"assets/app-Ab12_x-9.js", "assets/chunk-Zz9.js"}) {
    served.insert(sha256_source(get(std::string("tessavo://localhost/") + script).body));
  }
  std::set<std::string> listed;
  for (std::size_t at = policy.find("'sha256-"); at != std::string::npos;
       at = policy.find("'sha256-", at + 1)) {
    listed.insert(policy.substr(at, policy.find('\'', at + 1) - at + 1));
  }
  EXPECT_EQ(listed, served);
  // index.html has no style element and no inline script: no nonce at all.
  EXPECT_EQ(policy.find("'nonce-"), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline'"), std::string::npos) << policy;
}

// A hand-made table: a document that does not decompress counts as missing.
TEST(AssetRequestFailures, UndecompressableEntriesAreSkippedAndAMissingIndexIs500) {
  std::vector<std::string> keys = {"/report.html", "/page.html"};
  tools::PerfectLayout layout = tools::build_perfect_layout(keys);
  std::string good = brotli_compress("<html>page</html>");
  std::string broken = "not brotli at all";
  std::vector<std::string> data = {broken, good};
  std::vector<EmbeddedFile> entries;
  for (std::size_t index : layout.order)
    entries.push_back({keys[index], data[index].data(), data[index].size()});
  EmbeddedAssets tables{
      {layout.key, layout.displacements.data(), layout.displacements.size(), entries.data(), entries.size()},
      {},
      nullptr,
      0};
  AssetStore store(tables);
  EXPECT_EQ(store.get("/page.html"), "<html>page</html>");
  EXPECT_EQ(store.get("/report.html"), std::nullopt);
  EXPECT_EQ(store.get("/missing"), std::nullopt);

  AssetResponse page = answer_asset_request("tessavo://localhost/page", store, kPolicy, CountingNonce{});
  EXPECT_EQ(page.status, 200);
  AssetResponse report = answer_asset_request("tessavo://localhost/report", store, kPolicy, CountingNonce{});
  EXPECT_EQ(report.status, 500);
  EXPECT_EQ(header(report, "Content-Type"), "text/plain");
  EXPECT_EQ(header(report, "Access-Control-Allow-Origin"), "tessavo://localhost");
}

TEST(AssetKeys, CandidatesBecomeKeys) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"index.html", "/index.html"}, {"a//b/./c", "/a/b/c"}, {"a\\b", "/a/b"}, {"../x", "/../x"}, {"", "/"},
      {"assets/", "/assets"},
  };
  for (const auto& [candidate, key] : cases) EXPECT_EQ(asset_key(candidate), key) << candidate;
  EXPECT_EQ(request_path("tessavo://localhost/a%2Fb%ZZ"), "a/b%ZZ");
  EXPECT_EQ(request_path("tessavo://localhost/%FF"), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace tessavo::shell
