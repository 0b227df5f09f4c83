// The relay's decisions without sockets: which path goes to the target, the address it is sent to,
// and which browser origins may open a relay.
#include <gtest/gtest.h>

#include "devtools/relay_addressing.hpp"

namespace tessavo::devtools {
namespace {

TEST(DevtoolsAddressing, RelayedPathKeepsPathAndQueryAsSent) {
  const struct {
    const char* request_target;
    const char* relayed;
  } cases[] = {
      {"/devtools/page/ABC", "/devtools/page/ABC"},
      {"/devtools/page/ABC?a=1&b=%20c", "/devtools/page/ABC?a=1&b=%20c"},
      {"/a//b/../c", "/a//b/../c"},  // no normalising
      {"/", "/"},
      {"/?x", "/?x"},
      {"ws://127.0.0.1:9223/devtools/page/X?y=1", "/devtools/page/X?y=1"},
      {"http://127.0.0.1:9223", "/"},
      {"http://127.0.0.1:9223?a=1", "/?a=1"},
      {"127.0.0.1:9223", "/"},
      {"*", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(relayed_path(c.request_target), c.relayed) << c.request_target;
}

TEST(DevtoolsAddressing, TargetUrlRoundTripsThroughTheParser) {
  EXPECT_EQ(target_url(9222, "/devtools/page/ABC?a=1"), "ws://127.0.0.1:9222/devtools/page/ABC?a=1");
  for (const char* path : {"/", "/devtools/page/ABC", "/devtools/browser/x?a=1&b=2", "/p?"}) {
    auto address = parse_ws_url(target_url(65535, path));
    ASSERT_TRUE(address) << path;
    EXPECT_EQ(address->host, "127.0.0.1");
    EXPECT_EQ(address->port, 65535);
    EXPECT_EQ(address->target, path);
    EXPECT_EQ(address->host_header, "127.0.0.1:65535");
  }
}

TEST(DevtoolsAddressing, ParseWsUrl) {
  const struct {
    const char* url;
    const char* host;  // null: refused
    std::uint16_t port;
    const char* target;
    const char* host_header;
  } cases[] = {
      {"ws://127.0.0.1:9222", "127.0.0.1", 9222, "/", "127.0.0.1:9222"},
      {"WS://localhost/x", "localhost", 80, "/x", "localhost"},
      {"ws://[::1]:9/x?q", "::1", 9, "/x?q", "[::1]:9"},
      {"ws://h:1?q", "h", 1, "/?q", "h:1"},
      {"wss://h:1/", nullptr, 0, nullptr, nullptr},
      {"http://h:1/", nullptr, 0, nullptr, nullptr},
      {"ws://:9222/", nullptr, 0, nullptr, nullptr},
      {"ws://h:0/", nullptr, 0, nullptr, nullptr},
      {"ws://h:65536/", nullptr, 0, nullptr, nullptr},
      {"ws://h:9x/", nullptr, 0, nullptr, nullptr},
      {"/devtools/page/1", nullptr, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto address = parse_ws_url(c.url);
    if (!c.host) {
      EXPECT_FALSE(address) << c.url;
      continue;
    }
    ASSERT_TRUE(address) << c.url;
    EXPECT_EQ(address->host, c.host) << c.url;
    EXPECT_EQ(address->port, c.port) << c.url;
    EXPECT_EQ(address->target, c.target) << c.url;
    EXPECT_EQ(address->host_header, c.host_header) << c.url;
  }
}

TEST(DevtoolsAddressing, OnlyAllowedOriginsOrNoOriginOpenTheRelay) {
  const std::vector<std::string> allowed{std::string(kBundledFrontendOrigin),
                                         "https://devtools.example:8443"};
  const struct {
    std::optional<std::string_view> origin;
    bool allowed;
  } cases[] = {
      {std::nullopt, true},  // not a browser
      {"tessavo://devtools", true},
      {"TESSAVO://DevTools", true},
      {"https://devtools.example:8443", true},
      {"https://devtools.example", false},  // another port is another origin
      {"tessavo://devtools/", false},
      {"http://evil.example", false},
      {"null", false},  // a sandboxed frame or a file page
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(origin_allowed(c.origin, allowed), c.allowed) << (c.origin ? *c.origin : "(none)");
  }
  EXPECT_FALSE(origin_allowed(std::string_view("tessavo://devtools"), {}));
}

TEST(DevtoolsAddressing, HttpOriginOfAFrontEndAddress) {
  const struct {
    const char* url;
    const char* origin;  // null: none
  } cases[] = {
      {"https://Dev.Example:8443/x/inspector.html?a=1", "https://dev.example:8443"},
      {"http://devtools.example:80/inspector.html", "http://devtools.example"},
      {"https://devtools.example:443", "https://devtools.example"},
      {"http://127.0.0.1:8713#frag", "http://127.0.0.1:8713"},
      {"http://user:secret@h.example/", "http://h.example"},
      {"HTTP://[::1]:9000/", "http://[::1]:9000"},
      {"tessavo://devtools/inspector.html", nullptr},
      {"file:///tmp/inspector.html", nullptr},
      {"https:///nohost", nullptr},
      {"https://h.example:99999/", nullptr},
      {"inspector.html", nullptr},
  };
  for (const auto& c : cases) {
    auto origin = http_origin_of(c.url);
    if (!c.origin) {
      EXPECT_FALSE(origin) << c.url << " gave " << origin.value_or("");
    } else {
      EXPECT_EQ(origin, std::optional<std::string>(c.origin)) << c.url;
    }
  }
}

}  // namespace
}  // namespace tessavo::devtools
