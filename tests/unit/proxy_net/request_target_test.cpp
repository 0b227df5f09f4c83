#include "proxy/net/request_target.hpp"

#include <gtest/gtest.h>

#include "proxy/net/h2_server.hpp"
#include "proxy/net/intercept_service.hpp"
#include "proxy/net/mitm.hpp"

namespace tessavo::proxy::net {
namespace {

TEST(ConnectAuthority, KeepsTheTargetAsWrittenOrGivesNothing) {
  struct Case {
    std::string target, authority, hostname;
    std::optional<std::uint16_t> port;
  };
  for (const auto& c : std::vector<Case>{
           {"example.com:443", "example.com:443", "example.com", 443},
           {"Example.COM:8443", "Example.COM:8443", "Example.COM", 8443},
           {"10.0.0.1:443", "10.0.0.1:443", "10.0.0.1", 443},
           {"[::1]:8443", "[::1]:8443", "::1", 8443},
           {"host-without-port", "host-without-port", "host-without-port", std::nullopt},
           {"host:99999", "host:99999", "host", std::nullopt},
           {"/just/a/path", "", "", std::nullopt},
           {"", "", "", std::nullopt},
           {"http://example.com/", "", "", std::nullopt},
       }) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(connect_authority(c.target), c.authority);
    if (c.authority.empty()) continue;
    EXPECT_EQ(authority_hostname(c.authority), c.hostname);
    EXPECT_EQ(authority_port(c.authority), c.port);
  }
}

TEST(ParseRequestTarget, SplitsAbsoluteAndOriginForms) {
  struct Case {
    std::string target, scheme, host;
    std::optional<std::uint16_t> port;
    std::string path, path_and_query;
  };
  for (const auto& c : std::vector<Case>{
           {"http://a.test/x/y?q=1#frag", "http", "a.test", std::nullopt, "/x/y", "/x/y?q=1"},
           {"HTTP://A.test:8080", "http", "A.test", 8080, "/", "/"},
           {"http://user:pw@a.test:81/p", "http", "a.test", 81, "/p", "/p"},
           {"https://[::1]:8443/p?x", "https", "::1", 8443, "/p", "/p?x"},
           {"http://a.test?q=1", "http", "a.test", std::nullopt, "/", "/?q=1"},
           {"/origin/form?x=1", "", "", std::nullopt, "/origin/form", "/origin/form?x=1"},
           {"*", "", "", std::nullopt, "/", "/"},
       }) {
    SCOPED_TRACE(c.target);
    auto parts = parse_request_target(c.target);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->scheme, c.scheme);
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->port, c.port);
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->path_and_query, c.path_and_query);
  }
  for (std::string bad : {"http://", "http://a.test:port/", "http://a.test:70000/", "http://[::1/"}) {
    EXPECT_FALSE(parse_request_target(bad).has_value()) << bad;
  }
}

TEST(InterceptedUrls, NameTheHostWithoutPortAndSendToTheConnectPort) {
  auto urls = intercepted_urls("api.example.com:8443", "/collect?v=2&t=event");
  EXPECT_EQ(urls.hostname, "api.example.com");
  EXPECT_EQ(urls.url, "https://api.example.com/collect?v=2&t=event");
  EXPECT_EQ(urls.upstream.scheme, "https");
  EXPECT_EQ(urls.upstream.host, "api.example.com");
  EXPECT_EQ(urls.upstream.port, 8443);
  EXPECT_EQ(urls.upstream.path_and_query, "/collect?v=2&t=event");

  EXPECT_EQ(intercepted_urls("a.test:443", "").url, "https://a.test/");
  EXPECT_EQ(intercepted_urls("a.test:443", "https://other.test/p?q").url, "https://a.test/p?q");
  EXPECT_EQ(intercepted_urls("a.test", "/").upstream.port, 443);
}

TEST(Http2Preface, IsRecognisedByItsFirstBytes) {
  std::string preface(kHttp2Preface);
  EXPECT_EQ(check_http2_preface(""), PrefaceCheck::need_more);
  EXPECT_EQ(check_http2_preface(preface.substr(0, 10)), PrefaceCheck::need_more);
  EXPECT_EQ(check_http2_preface(preface), PrefaceCheck::http2);
  EXPECT_EQ(check_http2_preface(preface + "\x00\x00\x12"), PrefaceCheck::http2);
  EXPECT_EQ(check_http2_preface("PRI * HTTP/1.1"), PrefaceCheck::http1);
  EXPECT_EQ(check_http2_preface("GET / HTTP/1.1\r\n"), PrefaceCheck::http1);
}

}  // namespace
}  // namespace tessavo::proxy::net
