#include "proxy/net/listener_routes.hpp"

#include <gtest/gtest.h>

#include "proxy/net/h2_server.hpp"

namespace tessavo::proxy::net {
namespace {

constexpr std::string_view kSetup = "setup.test";
constexpr std::string_view kCheck = "check.setup.test";

InterceptionPlan plan_for(const std::string& config_json) {
  auto config = read_proxy_config(Json::parse(config_json));
  EXPECT_TRUE(config.ok()) << (config.ok() ? "" : config.error());
  return build_interception_plan(config.value());
}

TEST(DecideConnect, FollowsTheMagicHostsThenThePlan) {
  const std::string listed =
      R"({"port":0,"host":"127.0.0.1","safeMode":true,"rules":[{"id":1,"match":{"hosts":[{"op":"endsWith","value":"analytics.test"}]}}]})";
  const std::string unscoped =
      R"({"port":0,"host":"127.0.0.1","safeMode":true,"rules":[{"id":1,"match":{"path":[{"op":"contains","value":"x"}]}}]})";
  const std::string bypass = R"({"port":0,"host":"127.0.0.1","bypass":true,"safeMode":false})";
  const std::string open = R"({"port":0,"host":"127.0.0.1","safeMode":false})";
  struct Case {
    std::string name, config, hostname;
    ConnectRoute route;
  };
  for (const auto& c : std::vector<Case>{
           {"setup host in capitals, even with bypass", bypass, "SETUP.test", ConnectRoute::intercept},
           {"check host, even with bypass", bypass, "check.setup.test", ConnectRoute::intercept},
           {"bypass tunnels everything else", bypass, "a.test", ConnectRoute::tunnel},
           {"safe mode: listed host", listed, "www.analytics.test", ConnectRoute::intercept},
           {"safe mode: listed host in capitals", listed, "WWW.Analytics.TEST", ConnectRoute::intercept},
           {"safe mode: unlisted host", listed, "bank.test", ConnectRoute::tunnel},
           {"safe mode with an unscoped rule", unscoped, "bank.test", ConnectRoute::intercept},
           {"no safe mode", open, "bank.test", ConnectRoute::intercept},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decide_connect(c.hostname, kSetup, kCheck, plan_for(c.config)), c.route);
  }
}

TEST(RoutePlain, CertificatePathsAnywhereSetupAndCheckHosts) {
  struct Case {
    std::string host, path;
    PlainRoute route;
  };
  for (const auto& c : std::vector<Case>{
           {"setup.test", "/", PlainRoute::setup_host},
           {"Setup.Test", "/anything", PlainRoute::setup_host},
           {"any.test", "/install_certificate.der", PlainRoute::setup_host},
           {"check.setup.test", "/install_certificate", PlainRoute::setup_host},
           {"any.test", "/install_certificate.DER", PlainRoute::forward},
           {"check.setup.test", "/whatever", PlainRoute::check_host},
           {"any.test", "/", PlainRoute::forward},
           {"", "/", PlainRoute::forward},
       }) {
    SCOPED_TRACE(c.host + c.path);
    EXPECT_EQ(route_plain(c.host, c.path, kSetup, kCheck), c.route);
  }
}

TEST(QuietConnectionErrors, OnlyTheFourPhrasesAreSilent) {
  for (std::string quiet : {"connection closed before message completed", "error from user's Service: x",
                            "broken pipe", "server is shutting down"}) {
    EXPECT_TRUE(is_quiet_connection_error(quiet)) << quiet;
  }
  for (std::string loud : {"bad method", "header limit exceeded", "Connection closed"}) {
    EXPECT_FALSE(is_quiet_connection_error(loud)) << loud;
  }
}

TEST(Http2ResponseHeaders, AreLowerCasedWithoutHopByHopHeaders) {
  HeaderList in = {{"Content-Type", "text/plain"},
                   {"Connection", "keep-alive"},
                   {"Keep-Alive", "timeout=5"},
                   {"Transfer-Encoding", "chunked"},
                   {"X-Custom", "A"},
                   {"Proxy-Connection", "x"},
                   {"Upgrade", "h2c"},
                   {"Set-Cookie", "a=1"},
                   {"set-cookie", "b=2"}};
  HeaderList expected = {
      {"content-type", "text/plain"}, {"x-custom", "A"}, {"set-cookie", "a=1"}, {"set-cookie", "b=2"}};
  EXPECT_EQ(http2_response_headers(in), expected);
}

TEST(HeaderText, TitleCaseAndVisibleAscii) {
  EXPECT_EQ(title_case_header("content-type"), "Content-Type");
  EXPECT_EQ(title_case_header("X-FORWARDED-FOR"), "X-Forwarded-For");
  EXPECT_EQ(title_case_header("etag"), "Etag");
  EXPECT_TRUE(is_visible_ascii("a b\t~"));
  EXPECT_FALSE(is_visible_ascii("caf\xc3\xa9"));
  EXPECT_FALSE(is_visible_ascii("a\x7f"));
}

}  // namespace
}  // namespace tessavo::proxy::net
