// The proxy with real curl clients on loopback: interception over HTTP/1.1 and HTTP/2, tunnels,
// bodies, encodings, timeouts, rules, the setup host and bad input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>

#include "tests/support/crafted_bodies.hpp"
#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "tests/unit/proxy_net/proxy_test.hpp"

namespace tessavo::proxy::testing {
namespace {

class ProxyE2E : public ProxyTest {
 protected:
  std::uint16_t start(Json config = Json::object()) { return ProxyTest::start(std::move(config)); }

  std::string https_url(const TestUpstream& upstream, const std::string& path) const {
    return "https://localhost:" + std::to_string(upstream.port()) + path;
  }

  TestUpstream https_upstream_{true, pki_};
  TestUpstream http_upstream_{false, pki_};
  TestUpstream https_h2_upstream_{true, pki_, true};
};

struct VersionCase {
  const char* flag;
  const char* version;  // what curl reports
  bool upstream_h2;     // the upstream offers HTTP/2 too
};

class InterceptedVersions : public ProxyE2E, public ::testing::WithParamInterface<VersionCase> {
 protected:
  const TestUpstream& upstream() const {
    return GetParam().upstream_h2 ? https_h2_upstream_ : https_upstream_;
  }
};

TEST_P(InterceptedVersions, GetIsInterceptedUnderTheProxyCaAndRecorded) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  auto run = curl(port, {GetParam().flag, "-D", "-", "-w", "\n%{http_version}\n%{certs}", "-H",
                         "X-Probe: one", https_url(upstream(), "/echo/path?q=1&r=2")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("\n") + GetParam().version + "\n"), std::string::npos) << run.out;
  // The chain the client saw is the proxy's, issued by the proxy CA.
  EXPECT_NE(run.out.find("Issuer:CN = Tessavo Root CA"), std::string::npos) << run.out;
  // Over HTTP/1.1 header names pass as the upstream wrote them: lower case tells that it spoke HTTP/2.
  if (std::string(GetParam().version) == "1.1") {
    EXPECT_NE(run.out.find(GetParam().upstream_h2 ? "\nx-method: GET\r\n" : "\nX-Method: GET\r\n"),
              std::string::npos)
        << run.out;
  }
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  const auto& entry = entries[0];
  EXPECT_EQ(entry.request.method, "GET");
  EXPECT_EQ(entry.request.url, "https://localhost/echo/path?q=1&r=2");  // no port in the recorded URL
  EXPECT_EQ(entry.response.status, 200);
  bool saw_probe = false;
  for (const auto& header : entry.request.headers)
    saw_probe |= header.name == "x-probe" && header.value == "one";
  EXPECT_TRUE(saw_probe);
  ASSERT_TRUE(entry.detection.has_value());
  EXPECT_FALSE(entry.detection->vendor.has_value());
}

TEST_P(InterceptedVersions, SmallPostIsEchoed) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  for (std::size_t size : {std::size_t(1), std::size_t(70000), std::size_t(3000000)}) {
    SCOPED_TRACE(size);
    tessavo::testing::TempDir dir;
    auto upload = dir.write("upload.bin", byte_pattern(size));
    auto run =
        curl(port, {GetParam().flag, "--data-binary", "@" + upload.string(), https_url(upstream(), "/echo")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out.size(), size);
  }
}

TEST_P(InterceptedVersions, PostBodiesOfTwentyMegabytesPassBothWaysIntact) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  auto body = byte_pattern(20u * 1024 * 1024);
  tessavo::testing::TempDir dir;
  auto upload = dir.write("upload.bin", body);
  auto echoed = dir.path() / "echoed.bin";
  auto run = curl(port, {GetParam().flag, "--data-binary", "@" + upload.string(), "-H",
                         "Content-Type: application/octet-stream", "-o", echoed.string(),
                         https_url(upstream(), "/echo")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(read_file(echoed) == body);
  auto downloaded = dir.path() / "downloaded.bin";
  run = curl(port, {GetParam().flag, "-o", downloaded.string(),
                    https_url(upstream(), "/bytes/" + std::to_string(body.size()))});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(read_file(downloaded) == body);
  auto entries = harness_.wait_for_entries(2);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].request.body_size, static_cast<std::int64_t>(body.size()));
  EXPECT_EQ(entries[1].response.body_size, static_cast<std::int64_t>(body.size()));
}

TEST_P(InterceptedVersions, EncodedResponsesReachTheClientUnchangedAndTheEntryDecoded) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  for (std::string encoding : {"gzip", "br", "zstd"}) {
    SCOPED_TRACE(encoding);
    tessavo::testing::TempDir dir;
    auto raw = dir.path() / "raw.bin";
    auto run = curl(port, {GetParam().flag, "-o", raw.string(), https_url(upstream(), "/" + encoding)});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(read_file(raw) == encode_body(encoding, compressed_text()));
  }
  auto entries = harness_.wait_for_entries(3);
  ASSERT_EQ(entries.size(), 3u);
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.request.url);
    EXPECT_EQ(entry.response.content.text.value_or(""), compressed_text());
  }
}

// An answer keeps text in proportion to the bytes that arrived, cut past that with a word in the
// comment, and a zstd answer may claim no larger window than what it may decode to; on both roads, and
// the client gets the answer as the origin sent it.
TEST_F(ProxyE2E, AnswersKeepTextInProportionToTheirSize) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  const std::string zeros_gz = encode_body("gzip", std::string(1 << 20, '\0'));
  const std::size_t zeros_kept = 200 * zeros_gz.size() + 4096;
  const std::string window_frame = tessavo::testing::zstd_frame_claiming_window(25, "hello");
  struct Case {
    const char* encoding;
    std::string body;
    std::int64_t size;
    std::optional<std::string> text;
    std::string comment;
  };
  const Case cases[] = {
      // Each zero byte takes six in JSON ("\u0000").
      {"gzip", zeros_gz, 1 << 20, std::string(zeros_kept / 6, '\0'),
       "text cut: a " + std::to_string(zeros_gz.size()) + "-byte body keeps at most " +
           std::to_string(zeros_kept) + " bytes of text"},
      {"zstd", window_frame, static_cast<std::int64_t>(window_frame.size()), std::nullopt,
       "not decoded: the zstd body asks for a window of more than 8388608 bytes; recorded as received"},
  };
  const std::string roads[] = {https_url(https_upstream_, "/echo-encoded"),
                               "http://127.0.0.1:" + std::to_string(http_upstream_.port()) + "/echo-encoded"};
  std::size_t answered = 0;
  for (const std::string& url : roads) {
    for (const Case& c : cases) {
      SCOPED_TRACE(url + " " + c.encoding);
      tessavo::testing::TempDir dir;
      auto upload = dir.write("body", c.body);
      auto answer = dir.path() / "answer";
      auto run = curl(port, {"--data-binary", "@" + upload.string(), "-H",
                             std::string("Content-Encoding: ") + c.encoding, "-o", answer.string(), url});
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_TRUE(read_file(answer) == c.body);
      auto entries = harness_.wait_for_entries(++answered);
      ASSERT_EQ(entries.size(), answered);
      const Content& content = entries.back().response.content;
      EXPECT_EQ(content.size, c.size);
      EXPECT_TRUE(content.text == c.text) << content.text.value_or("(none)").size();
      EXPECT_EQ(content.comment, c.comment);
    }
  }
}

// Chunked answers and uploads, through the proxy and whichever protocol each side speaks.
void expect_chunked_bodies_pass(const std::function<CapturedRun(std::vector<std::string>)>& curl_to,
                                const std::string& base_url) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(70000)}) {
    SCOPED_TRACE(size);
    auto answer = curl_to({base_url + "/chunked/" + std::to_string(size)});
    ASSERT_EQ(answer.exit_code, 0) << answer.err;
    EXPECT_TRUE(answer.out == byte_pattern(size)) << answer.out.size() << " bytes came";
    tessavo::testing::TempDir dir;
    auto upload = dir.write("upload.bin", byte_pattern(size + 3));
    auto echoed = curl_to(
        {"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + upload.string(), base_url + "/echo"});
    ASSERT_EQ(echoed.exit_code, 0) << echoed.err;
    EXPECT_TRUE(echoed.out == byte_pattern(size + 3)) << echoed.out.size() << " bytes came";
  }
}

TEST_P(InterceptedVersions, ChunkedAnswersAndUploadsPassIntact) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  expect_chunked_bodies_pass(
      [&](std::vector<std::string> args) {
        args.insert(args.begin(), GetParam().flag);
        return curl(port, args);
      },
      https_url(upstream(), ""));
}

INSTANTIATE_TEST_SUITE_P(Http, InterceptedVersions,
                         ::testing::Values(VersionCase{"--http1.1", "1.1", false},
                                           VersionCase{"--http2", "2", false},
                                           VersionCase{"--http1.1", "1.1", true},
                                           VersionCase{"--http2", "2", true}),
                         [](const auto& info) {
                           return std::string(info.param.version == std::string("2") ? "h2" : "h1") +
                                  (info.param.upstream_h2 ? "_upstream_h2_and_h1" : "_upstream_h1");
                         });

TEST_F(ProxyE2E, KeepAliveGivesOneEntryPerRequest) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  auto run =
      curl(port, {"--http1.1", https_url(https_upstream_, "/echo/1"), https_url(https_upstream_, "/echo/2"),
                  https_url(https_upstream_, "/echo/3"), "-w", "%{num_connects} "});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("1 0 0 "), std::string::npos) << run.out;  // one connection for three requests
  auto entries = harness_.wait_for_entries(3);
  ASSERT_EQ(entries.size(), 3u);
  std::set<std::string> urls;
  for (const auto& entry : entries) urls.insert(entry.request.url);
  EXPECT_EQ(urls, (std::set<std::string>{"https://localhost/echo/1", "https://localhost/echo/2",
                                         "https://localhost/echo/3"}));
}

// One curl run of 50 parallel HTTP/2 POSTs to upstream's /echo/<i>, each with its own body.
std::vector<std::string> fifty_parallel_posts(const std::string& proxy, const std::string& ca,
                                              const std::string& upstream_url) {
  std::vector<std::string> args = {
      "--http2", "--parallel",      "--parallel-max", "50", "-H", "Content-Type: text/plain",
      "-w",      "%{num_connects} "};
  for (int i = 0; i < 50; ++i) {
    args.insert(args.end(), {"--data-binary", "body-of-stream-" + std::to_string(i), "-o", "/dev/null",
                             upstream_url + "/echo/" + std::to_string(i)});
    if (i != 49) {
      args.insert(args.end(), {"--next", "--http2", "-H", "Content-Type: text/plain", "--proxy", proxy,
                               "--cacert", ca, "-w", "%{num_connects} "});
    }
  }
  return args;
}

TEST_F(ProxyE2E, ParallelRequestsShareOneUpstreamHttp2Connection) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  auto run = curl(port, fifty_parallel_posts(proxy_url(port), pki_->proxy_ca_file.string(),
                                             https_url(https_h2_upstream_, "")));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(harness_.wait_for_entries(50).size(), 50u);
  EXPECT_EQ(https_h2_upstream_.requests(), 50);
  // The first request finds out that the server speaks HTTP/2; the others wait for it and share.
  EXPECT_EQ(https_h2_upstream_.connections(), 1);
}

TEST_F(ProxyE2E, FiftyParallelHttp2StreamsGiveFiftyWholeEvents) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  auto args =
      fifty_parallel_posts(proxy_url(port), pki_->proxy_ca_file.string(), https_url(https_upstream_, ""));
  auto run = curl(port, args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Multiplexed: far fewer connections than requests.
  std::istringstream counts(run.out);
  int connects = 0;
  for (int n = 0; counts >> n;) connects += n;
  EXPECT_LT(connects, 10) << run.out;
  auto entries = harness_.wait_for_entries(50);
  ASSERT_EQ(entries.size(), 50u);
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    auto index = entry.request.url.substr(entry.request.url.rfind('/') + 1);
    std::string expected = "body-of-stream-" + index;
    EXPECT_EQ(entry.response.content.text.value_or(""), expected);
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 50u);
}

struct TunnelCase {
  const char* name;
  Json config;
};

class Tunnels : public ProxyE2E, public ::testing::WithParamInterface<TunnelCase> {};

TEST_P(Tunnels, TlsPassesUnreadUnderTheUpstreamCa) {
  auto port = start(GetParam().config);
  auto run =
      run_curl({"-sS", "--max-time", "20", "--proxy", proxy_url(port), "--cacert",
                pki_->upstream_ca_file.string(), "-w", "\n%{certs}", https_url(https_upstream_, "/echo/t")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // The upstream's own certificate arrives: the proxy did not terminate TLS.
  EXPECT_NE(run.out.find("Subject:CN = localhost"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Issuer:CN = Tessavo Root CA\n"), std::string::npos);
  EXPECT_EQ(https_upstream_.requests(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(harness_.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Tunnels,
    ::testing::Values(
        TunnelCase{"SafeModeWithAnUnlistedHost",
                   Json{{"safeMode", true},
                        {"rules", Json::array({{{"id", 1},
                                                {"match",
                                                 {{"hosts", Json::array({{{"op", "equals"},
                                                                          {"value", "other.test"}}})}}}}})}}},
        TunnelCase{"Bypass", Json{{"bypass", true}, {"safeMode", false}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyE2E, LateResponseHeadEndsTheExchangeWithoutReplyOrEntry) {
  auto port = start({{"debug", true}, {"safeMode", false}, {"request_timeout_secs", 1}});
  for (const TestUpstream* upstream : {&https_upstream_, &https_h2_upstream_}) {
    for (const char* flag : {"--http1.1", "--http2"}) {
      SCOPED_TRACE(flag);
      auto run = curl(port, {flag, https_url(*upstream, "/slow")});
      EXPECT_NE(run.exit_code, 0);
      EXPECT_EQ(run.out.find("late"), std::string::npos);
    }
  }
  auto plain = curl(port, {"http://127.0.0.1:" + std::to_string(http_upstream_.port()) + "/slow"});
  EXPECT_EQ(plain.exit_code, 52) << plain.err;  // empty reply
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(harness_.entries().empty());
}

TEST_F(ProxyE2E, AStreamPastItsDeadlineEndsAloneAndInTime) {
  auto port = start({{"debug", true}, {"safeMode", false}, {"request_timeout_secs", 1}});
  auto post_after = [&] {
    return curl(port, {"--http2", "--data-binary", "after", https_url(https_h2_upstream_, "/echo/after")});
  };
  const auto started = std::chrono::steady_clock::now();
  auto slow = std::async(std::launch::async, [&] {
    auto run = curl(port, {"--http2", https_url(https_h2_upstream_, "/slow")});
    return std::make_pair(run, std::chrono::steady_clock::now() - started);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    auto fast = post_after();
    ASSERT_EQ(fast.exit_code, 0) << fast.err;
    EXPECT_EQ(fast.out, "after");
  }
  auto [run, took] = slow.get();
  EXPECT_NE(run.exit_code, 0);
  EXPECT_EQ(run.out.find("late"), std::string::npos);
  // The upstream answers after 3 s; the 1 s limit ends the stream well before.
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  auto later = post_after();
  ASSERT_EQ(later.exit_code, 0) << later.err;
  EXPECT_EQ(later.out, "after");
}

struct RuleCase {
  const char* name;
  bool debug;
  const char* path;
  bool recorded;
  const char* vendor;  // empty: none
};

class RulesAndDebug : public ProxyE2E, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RulesAndDebug, DecideWhatIsRecorded) {
  Json rules =
      Json::array({{{"id", 1},
                    {"priority", 1},
                    {"match", {{"path", Json::array({{{"op", "startsWith"}, {"value", "/echo/hit"}}})}}},
                    {"action", {{"type", "trigger"}, {"vendor", "firebase"}, {"hitType", "event"}}}},
                   {{"id", 2},
                    {"priority", 1},
                    {"match", {{"path", Json::array({{{"op", "contains"}, {"value", "blocked"}}})}}},
                    {"action", {{"type", "block"}}}}});
  auto port = start({{"debug", GetParam().debug}, {"safeMode", false}, {"rules", rules}});
  auto run = curl(port, {"--http2", https_url(https_upstream_, GetParam().path)});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto entries = harness_.wait_for_entries(1, std::chrono::milliseconds(GetParam().recorded ? 10000 : 300));
  ASSERT_EQ(entries.size(), GetParam().recorded ? 1u : 0u);
  if (entries.empty()) return;
  ASSERT_TRUE(entries[0].detection.has_value());
  EXPECT_EQ(entries[0].detection->vendor.value_or(""), GetParam().vendor);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RulesAndDebug,
    ::testing::Values(RuleCase{"MatchedRuleRecordsWithItsVendor", false, "/echo/hit", true, "firebase"},
                      RuleCase{"UnmatchedIsNotRecorded", false, "/echo/other", false, ""},
                      RuleCase{"BlockRuleKeepsTheHitOut", false, "/echo/hit-blocked", false, ""},
                      RuleCase{"DebugRecordsUnmatched", true, "/echo/other", true, ""},
                      RuleCase{"DebugRecordsBlocked", true, "/echo/hit-blocked", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyE2E, PlainChunkedAnswersAndUploadsPassIntact) {
  auto port = start({{"safeMode", true}});
  expect_chunked_bodies_pass([&](std::vector<std::string> args) { return curl(port, args); },
                             "http://127.0.0.1:" + std::to_string(http_upstream_.port()));
}

TEST_F(ProxyE2E, PlainHttpIsRecordedUnlessBypassed) {
  auto port = start({{"safeMode", true}});
  std::string url = "http://127.0.0.1:" + std::to_string(http_upstream_.port()) + "/echo/plain";
  auto run = curl(port, {"--data-binary", "a=1", url});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "a=1");
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].request.url, url);
  EXPECT_EQ(entries[0].request.body_size, 3);
  // A POST body goes to the body analysis.
  ASSERT_TRUE(entries[0].request.post_data.has_value());
  EXPECT_EQ(entries[0].request.post_data->mime_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(entries[0].request.post_data->text.value_or(""), "a=1");
  ASSERT_EQ(harness_.slot()
                .reload(read_proxy_config(Json{{"port", 0}, {"host", "127.0.0.1"}, {"bypass", true}}).value())
                .ok(),
            true);
  run = curl(port, {url});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(harness_.entries().size(), 1u);
}

struct DownloadCase {
  const char* name;
  const char* path;
  const char* user_agent;  // nullptr: none sent
  const char* content_type;
};

class SetupHostDownloads : public ProxyE2E, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(SetupHostDownloads, ServeTheFormTheUserAgentNeeds) {
  auto port = start();
  std::vector<std::string> args = {"-D",
                                   "-",
                                   "-o",
                                   "/dev/null",
                                   "-w",
                                   "%{size_download}",
                                   std::string("http://") + std::string(kDefaultSetupHost) + GetParam().path};
  if (GetParam().user_agent) {
    args.insert(args.begin(), {"-A", GetParam().user_agent});
  } else {
    args.insert(args.begin(), {"-H", "User-Agent:"});
  }
  auto run = curl(port, args);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(std::string("Content-Type: ") + GetParam().content_type), std::string::npos)
      << run.out;
  auto ca_der_size = [] {
    auto cert = parse_certificate_pem(pki_->proxy_ca.cert_pem).value();
    return certificate_to_der(cert.get()).size();
  }();
  if (std::string(GetParam().content_type) == "application/x-x509-ca-cert") {
    EXPECT_NE(run.out.find("filename=\"tessavo-root-ca.cer\""), std::string::npos);
    EXPECT_TRUE(run.out.ends_with(std::to_string(ca_der_size))) << run.out;
  }
  if (std::string(GetParam().content_type) == "application/x-apple-aspen-config") {
    EXPECT_NE(run.out.find("filename=\"tessavo-ca.mobileconfig\""), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupHostDownloads,
    ::testing::Values(DownloadCase{"IphoneGetsTheProfileForCer", "/install_certificate.cer",
                                   "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)",
                                   "application/x-apple-aspen-config"},
                      DownloadCase{"WindowsGetsTheCertificateForMobileconfig", "/tessavo-ca.mobileconfig",
                                   "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "application/x-x509-ca-cert"},
                      DownloadCase{"LowerCaseIphoneIsNotApple", "/install_certificate", "my iphone app",
                                   "application/x-x509-ca-cert"},
                      DownloadCase{"QueryIsNotPartOfThePath", "/install_certificate?cb=1700", "Macintosh",
                                   "application/x-apple-aspen-config"},
                      DownloadCase{"NoUserAgentGetsTheCertificate", "/install_certificate.der", nullptr,
                                   "application/x-x509-ca-cert"},
                      DownloadCase{"Favicon", "/favicon.ico", "curl", "image/x-icon"},
                      DownloadCase{"AnyOtherPathIsThePage", "/welcome", "curl", "text/html; charset=utf-8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyE2E, SetupPageShowsTheListeningAddressAndCertificatePathsWorkOnAnyHost) {
  auto port = start();
  auto run = curl(port, {std::string("http://") + std::string(kDefaultSetupHost) + "/"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find(">127.0.0.1<"), std::string::npos);
  EXPECT_NE(run.out.find(">" + std::to_string(port) + "<"), std::string::npos);
  EXPECT_EQ(run.out.find("__PROXY_"), std::string::npos);
  run = curl(port, {"-D", "-", "-o", "/dev/null", "http://anything.test/install_certificate.der"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("Content-Type: application/x-x509-ca-cert"), std::string::npos) << run.out;
  run = curl(port, {std::string("http://") + std::string(kDefaultCheckHost) + "/any/path"});
  EXPECT_EQ(run.out, "ok");
  // Over HTTPS the setup host redirects to plain HTTP and the check host answers itself.
  run = curl(port,
             {"--http1.1", "-D", "-", std::string("https://") + std::string(kDefaultSetupHost) + "/x?y=1"});
  EXPECT_NE(run.out.find("HTTP/1.1 301"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find(std::string("location: http://") + std::string(kDefaultSetupHost) + "/x?y=1"),
            std::string::npos)
      << run.out;
  run = curl(port, {"--http2", std::string("https://") + std::string(kDefaultCheckHost) + "/"});
  EXPECT_EQ(run.out, "ok") << run.err;
  EXPECT_TRUE(harness_.entries().empty());
}

// Entries leave the request road for the sink a moment after the answer; a stop must not lose those
// of requests already answered, even with a sink slower than the requests.
TEST_F(ProxyE2E, StopReturnsOnlyOnceAnsweredRequestsReachedTheSink) {
  harness_.slow_sink(std::chrono::milliseconds(300));
  auto port = start({{"safeMode", true}});
  std::string base = "http://127.0.0.1:" + std::to_string(http_upstream_.port()) + "/echo/";
  auto run = curl(port, {base + "first", base + "second"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(harness_.stop(), "Proxy stopped (was running on port " + std::to_string(port) + ")");
  auto entries = harness_.entries();  // nothing left to wait for: the server is gone
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].request.url, base + "first");
  EXPECT_EQ(entries[1].request.url, base + "second");
}

TEST_F(ProxyE2E, ConnectionsOpenedBeforeStopRunOn) {
  auto port = start({{"safeMode", true}});
  int fd = connect_loopback(port);
  ASSERT_GE(fd, 0);
  std::string request = "GET http://127.0.0.1:" + std::to_string(http_upstream_.port()) +
                        "/echo/before HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\nhi";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  auto first = read_until_closed_or(fd, std::chrono::seconds(5), 1);
  EXPECT_EQ(first.rfind("HTTP/1.1 200", 0), 0u) << first;
  read_until_closed_or(fd, std::chrono::milliseconds(200));
  EXPECT_EQ(harness_.stop(), "Proxy stopped (was running on port " + std::to_string(port) + ")");
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  auto second = read_until_closed_or(fd, std::chrono::seconds(5), 1);
  EXPECT_EQ(second.rfind("HTTP/1.1 200", 0), 0u) << second;
  ::close(fd);
  // The listener is gone: a new connection is refused (bounded retries while it closes).
  int refused = 0;
  for (int i = 0; i < 50 && refused == 0; ++i) {
    int again = connect_loopback(port);
    if (again < 0) {
      refused = 1;
    } else {
      ::close(again);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(harness_.wait_for_entries(2).size(), 2u);  // the old connection still reports
}

TEST_F(ProxyE2E, Http2ClientThatStopsMidBodyHasItsStreamReset) {
  auto port = start({{"debug", true}, {"safeMode", false}, {"request_timeout_secs", 1}});
  tessavo::testing::TempDir dir;
  auto fifo = dir.path() / "body";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The writer keeps the pipe open without ever finishing the body.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    ::write(fd, "partial", 7);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    ::close(fd);
  });
  auto run = curl(port, {"--http2", "--max-time", "15", "-T", fifo.string(),
                         https_url(https_upstream_, "/echo/stalled")});
  writer.join();
  EXPECT_EQ(run.exit_code, 92) << run.err;  // the stream was reset, long before curl's own limit
  EXPECT_TRUE(harness_.entries().empty());
}

TEST_F(ProxyE2E, AnHttp1BodyThatStallsIsDroppedAtItsDeadline) {
  auto port = start({{"debug", true}, {"safeMode", false}, {"request_timeout_secs", 1}});
  const std::string head = "POST http://127.0.0.1:" + std::to_string(http_upstream_.port()) +
                           "/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    const std::string bytes = head + "only a little, and the connection stays open";
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    const auto sent = std::chrono::steady_clock::now();
    auto answer = read_until_closed_or(fd, std::chrono::seconds(6));
    const auto took = std::chrono::steady_clock::now() - sent;
    ::close(fd);
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    EXPECT_LT(took, std::chrono::seconds(4)) << "the proxy kept waiting for the body";
  }
  EXPECT_EQ(http_upstream_.requests(), 0);
}

TEST_F(ProxyE2E, BadInputEndsOnlyThatConnection) {
  auto port = start({{"debug", true}, {"safeMode", false}});
  struct RawCase {
    const char* name;
    std::string bytes;
  };
  std::vector<RawCase> cases = {
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n", 22)},
      {"over-long header",
       "GET http://127.0.0.1/ HTTP/1.1\r\nX-Long: " + std::string(200 * 1024, 'a') + "\r\n\r\n"},
      {"stops mid-body", "POST http://127.0.0.1:" + std::to_string(http_upstream_.port()) +
                             "/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nonly a little"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    auto answer = read_until_closed_or(fd, std::chrono::seconds(5));
    EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos);
    ::close(fd);
  }
  // An upstream that drops the connection, and a TLS client that does not trust the CA.
  for (const TestUpstream* upstream : {&https_upstream_, &https_h2_upstream_}) {
    auto reset = curl(port, {"--http1.1", https_url(*upstream, "/reset")});
    EXPECT_EQ(reset.exit_code, 52) << reset.err;  // empty reply
  }
  auto untrusting = curl(port, {https_url(https_upstream_, "/echo/x")}, false);
  EXPECT_EQ(untrusting.exit_code, 60) << untrusting.err;
  // The proxy still serves.
  auto fine = curl(port, {"--http2", https_url(https_upstream_, "/echo/after")});
  EXPECT_EQ(fine.exit_code, 0) << fine.err;
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].request.url, "https://localhost/echo/after");
}

}  // namespace
}  // namespace tessavo::proxy::testing
