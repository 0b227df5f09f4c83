// What comes with a request or an answer besides it: HTTP/2 header lists past the limit from either
// side, a client's trailers, and CONNECT inside an intercepted connection. The crafted peers speak
// HTTP/2 by hand (raw_h2.hpp), since no real client or origin sends these shapes; curl is the client
// elsewhere. (An HTTP/1.1 origin's trailers: http1_framing_e2e_test.cpp.)
#include <gtest/gtest.h>

#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "tests/unit/proxy_net/proxy_test.hpp"
#include "tests/unit/proxy_net/raw_h2.hpp"

namespace tessavo::proxy::testing {
namespace {

class ProxyH2Fields : public ProxyTest {
 protected:
  std::uint16_t start() {
    return ProxyTest::start({{"debug", true}, {"safeMode", false}, {"request_timeout_secs", 5}});
  }

  static std::string authority(std::uint16_t port) { return "localhost:" + std::to_string(port); }

  TestUpstream https_upstream_{true, pki_};
};

// 50 references to a 4 KB field: about 200 KB of header list in 4 KB of header block.
constexpr std::size_t kReferences = 50;

TEST_F(ProxyH2Fields, AClientsHeaderListPastTheLimitIsRefusedAndItsConnectionCarriesOn) {
  auto port = start();
  const auto origin = authority(https_upstream_.port());
  auto client = RawH2Connection::through_proxy(port, origin, pki_->proxy_ca_file);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_headers(
      1, hpack_request("GET", origin, "/echo/oversized") + hpack_repeated_field(kReferences), true));
  ASSERT_TRUE(client->send_headers(3, hpack_request("GET", origin, "/echo/after"), true));
  auto outcomes = read_streams(*client, {1, 3}, std::chrono::seconds(15));

  EXPECT_EQ(outcomes[1].status(), "431");
  EXPECT_NE(outcomes[1].body.find("header list is larger than 65536 bytes"), std::string::npos)
      << outcomes[1].body;
  EXPECT_EQ(outcomes[3].status(), "200");
  EXPECT_EQ(https_upstream_.requests(), 1);
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].request.url, "https://localhost/echo/after");
}

TEST_F(ProxyH2Fields, AnOriginsHeaderListPastTheLimitGivesA502ThatSaysWhyAndItsConnectionCarriesOn) {
  CraftedH2Origin origin(*pki_, kReferences);
  auto port = start();
  const std::string base = "https://" + authority(origin.port());
  for (const char* version : {"--http2", "--http1.1"}) {
    SCOPED_TRACE(version);
    // One after the other on one client connection; upstream, on the one shared connection.
    auto run = curl(port, {version, "-w", " %{http_code}\n", base + "/oversized-head", base + "/after"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("The upstream server's response header list is larger than 65536 bytes 502\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("fine 200\n"), std::string::npos) << run.out;
  }
  EXPECT_EQ(origin.requests(), 4);
  auto entries = harness_.wait_for_entries(4);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].response.status, 502);
  EXPECT_EQ(entries[2].response.status, 502);
}

TEST_F(ProxyH2Fields, TrailersNeverBecomeRequestHeaders) {
  auto port = start();
  const auto origin = authority(https_upstream_.port());
  auto client = RawH2Connection::through_proxy(port, origin, pki_->proxy_ca_file);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_headers(1, hpack_request("POST", origin, "/echo/trailers"), false));
  ASSERT_TRUE(client->send_frame(h2::kData, 0, 1, "body"));
  ASSERT_TRUE(client->send_headers(
      1, hpack_literal("host", "evil.example") + hpack_literal("x-trailer", "late"), true));
  auto outcomes = read_streams(*client, {1}, std::chrono::seconds(15));

  EXPECT_EQ(outcomes[1].status(), "200");
  EXPECT_EQ(outcomes[1].body, "body");
  auto host = find_header(outcomes[1].head, "x-host");  // the Host the origin got
  EXPECT_EQ(host.value_or("(none)"), origin);
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  for (const auto& header : entries[0].request.headers) {
    EXPECT_NE(header.name, "x-trailer");
    EXPECT_NE(header.name, "host");
  }
}

TEST_F(ProxyH2Fields, ConnectInsideAnInterceptedConnectionIsRefused) {
  auto port = start();
  const auto origin = authority(https_upstream_.port());
  {
    SCOPED_TRACE("HTTP/2");
    auto client = RawH2Connection::through_proxy(port, origin, pki_->proxy_ca_file);
    ASSERT_TRUE(client);
    ASSERT_TRUE(client->send_headers(1, hpack_request("CONNECT", "evil.example:443", ""), false));
    ASSERT_TRUE(client->send_frame(h2::kData, h2::kEndStream, 1, "tunnelled bytes"));
    ASSERT_TRUE(client->send_headers(3, hpack_request("GET", origin, "/echo/after"), true));
    auto outcomes = read_streams(*client, {1, 3}, std::chrono::seconds(15));
    EXPECT_EQ(outcomes[1].status(), "501");
    EXPECT_EQ(outcomes[3].status(), "200");
  }
  {
    SCOPED_TRACE("HTTP/1.1");
    auto run =
        curl(port, {"--http1.1", "-X", "CONNECT", "-w", " %{http_code}", "https://" + origin + "/echo"});
    EXPECT_NE(run.out.find(" 501"), std::string::npos) << run.out << run.err;
  }
  EXPECT_EQ(https_upstream_.requests(), 1);  // the GET alone
  auto entries = harness_.wait_for_entries(1);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].request.method, "GET");
}

}  // namespace
}  // namespace tessavo::proxy::testing
