// The relay against a fake DevTools target on loopback: what reaches the target, what comes back,
// and how each side's end, a stop and a foreign Origin are handled.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "common/runtime.hpp"
#include "devtools/proxy_listener.hpp"
#include "tests/unit/devtools/ws_peers.hpp"

namespace tessavo::devtools::testing {
namespace {

namespace asio = boost::asio;

class DevtoolsRelay : public ::testing::Test {
 protected:
  void SetUp() override { start_listener(target_.port()); }
  void TearDown() override {
    listener_.reset();
    runtime_.shutdown();
  }

  void start_listener(std::uint16_t target_port) {
    proxy_port_ = free_loopback_port();
    auto started = DevToolsProxyListener::start(
        runtime_.executor(), proxy_port_, RelayOptions{target_port, {std::string(kBundledFrontendOrigin)}});
    ASSERT_TRUE(started.ok()) << started.error();
    listener_ = std::move(started).value();
  }

  std::unique_ptr<TestClient> open(const std::string& target,
                                   std::optional<std::string> origin = std::nullopt) {
    return std::make_unique<TestClient>(io_, proxy_port_, target, std::move(origin));
  }

  // The client's message comes back from the echoing target.
  static void expect_echo(TestClient& client, const std::string& text) {
    ASSERT_TRUE(client.send_text(text));
    EXPECT_EQ(client.next_message(), "text " + text);
  }

  asio::io_context io_;
  FakeTarget target_{io_};
  Runtime runtime_{2};
  std::uint16_t proxy_port_ = 0;
  std::unique_ptr<DevToolsProxyListener> listener_;
};

TEST_F(DevtoolsRelay, TheTargetSeesThePathAndQueryTheClientAskedFor) {
  const std::string proxy = "127.0.0.1:" + std::to_string(proxy_port_);
  const struct {
    std::string asked;
    std::string relayed;
  } cases[] = {
      {"/devtools/page/ABC", "/devtools/page/ABC"},
      {"/devtools/page/ABC?a=1&b=two%20words", "/devtools/page/ABC?a=1&b=two%20words"},
      {"http://" + proxy, "/"},
      {"ws://" + proxy + "/devtools/page/Z?q", "/devtools/page/Z?q"},
  };
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    auto client = open(c.asked);
    ASSERT_TRUE(client->upgraded());
    ++session;
    EXPECT_TRUE(target_.wait_for("#" + std::to_string(session) + " open " + c.relayed + " origin=none"))
        << ::testing::PrintToString(target_.log());
    expect_echo(*client, "hello " + std::to_string(session));
  }
}

TEST_F(DevtoolsRelay, MessagesOfEveryKindPassUnchangedAndInOrder) {
  auto client = open("/devtools/page/1");
  ASSERT_TRUE(client->upgraded());
  for (const char* text : {"m1", "m2", "m3"}) ASSERT_TRUE(client->send_text(text));
  for (const char* text : {"m1", "m2", "m3"}) EXPECT_EQ(client->next_message(), std::string("text ") + text);

  const std::string binary("\x00\x01\xff\x7f", 4);
  ASSERT_TRUE(client->send_binary(binary));
  EXPECT_EQ(client->next_message(), "binary " + binary);

  // Above the WebSocket facility's default 16 MiB message cap, which DevTools sessions exceed.
  std::string large(20 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  ASSERT_TRUE(client->send_binary(large));
  // Masking and copying 40 MiB both ways takes seconds under the sanitizers on a busy machine.
  auto back = client->next_message(60s);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == "binary " + large) << "a 20 MiB message came back as " << back->size() << " bytes";
}

TEST_F(DevtoolsRelay, PingsArriveAsPingsInBothDirections) {
  auto client = open("/devtools/page/1");
  ASSERT_TRUE(client->upgraded());
  expect_echo(*client, "ready");
  ASSERT_TRUE(client->send_ping("from-client"));
  EXPECT_TRUE(target_.wait_for("#1 ping from-client")) << ::testing::PrintToString(target_.log());
  target_.ping_all("from-target");
  EXPECT_TRUE(client->wait_for_control("ping from-target"));
  expect_echo(*client, "still open");
}

TEST_F(DevtoolsRelay, PlainHttpIsNotServedAndNeverReachesTheTarget) {
  auto answer = raw_exchange(io_, proxy_port_, "GET /json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(answer) << "the connection stayed open";
  EXPECT_EQ(answer->find("HTTP/1.1 200"), std::string::npos) << *answer;
  EXPECT_EQ(answer->find("101"), std::string::npos) << *answer;
  // The next relayed client is the target's first connection: the request above made none.
  auto client = open("/after");
  ASSERT_TRUE(client->upgraded());
  EXPECT_TRUE(target_.wait_for("#1 open /after origin=none")) << ::testing::PrintToString(target_.log());
  EXPECT_EQ(target_.connections(), 1);
}

TEST_F(DevtoolsRelay, WithNothingAtTheTargetTheClientIsClosedAndTheListenerGoesOn) {
  listener_.reset();
  start_listener(free_loopback_port());
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto client = open("/devtools/page/1");
    EXPECT_TRUE(client->upgraded()) << "attempt " << attempt;
    EXPECT_EQ(client->wait_for_end(), "ended") << "attempt " << attempt;
  }
}

TEST_F(DevtoolsRelay, ACloseIsNotForwardedAndEndsBothSides) {
  {
    SCOPED_TRACE("Close from the client");
    auto client = open("/devtools/page/1");
    ASSERT_TRUE(client->upgraded());
    expect_echo(*client, "before");
    EXPECT_TRUE(client->send_close());
    EXPECT_TRUE(target_.wait_for("#1 ended")) << ::testing::PrintToString(target_.log());
    EXPECT_EQ(std::count(target_.log().begin(), target_.log().end(), "#1 close-frame"), 0);
  }
  {
    SCOPED_TRACE("Close from the target");
    auto client = open("/devtools/page/2");
    ASSERT_TRUE(client->upgraded());
    expect_echo(*client, "before");
    target_.close_all();
    EXPECT_EQ(client->wait_for_end(), "ended");
  }
}

TEST_F(DevtoolsRelay, TwoClientsHaveIndependentRelays) {
  auto first = open("/devtools/page/A");
  auto second = open("/devtools/page/B");
  ASSERT_TRUE(first->upgraded());
  ASSERT_TRUE(second->upgraded());
  expect_echo(*first, "one");
  expect_echo(*second, "two");
  first->drop();
  EXPECT_TRUE(target_.wait_for("#1 ended")) << ::testing::PrintToString(target_.log());
  expect_echo(*second, "two again");
  EXPECT_TRUE(target_.wait_for("#2 text two again"));
}

TEST_F(DevtoolsRelay, AfterAStopOpenRelaysGoOnAndNewClientsAreRefused) {
  auto client = open("/devtools/page/1");
  ASSERT_TRUE(client->upgraded());
  expect_echo(*client, "before stop");
  auto stopped = asio::co_spawn(runtime_.executor(), listener_->stop(), asio::use_future);
  ASSERT_EQ(stopped.wait_for(kPeerLimit), std::future_status::ready);
  expect_echo(*client, "after stop");
  TestClient late(io_, proxy_port_, "/devtools/page/1");
  EXPECT_EQ(late.connect_error(), asio::error::connection_refused);
}

TEST_F(DevtoolsRelay, AForeignOriginIsRefusedBeforeTheTargetIsContacted) {
  const struct {
    std::optional<std::string> origin;
    bool allowed;
  } cases[] = {
      {"http://evil.example", false},
      {"tessavo://devtools", true},
      {"http://127.0.0.1:1234", false},
      {std::nullopt, true},
  };
  int session = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin.value_or("(no Origin)"));
    auto client = open("/devtools/page/O", c.origin);
    if (!c.allowed) {
      EXPECT_FALSE(client->upgraded());
      EXPECT_EQ(client->status(), 403u);
      continue;
    }
    ASSERT_TRUE(client->upgraded());
    EXPECT_EQ(client->status(), 101u);
    // Consecutive session numbers: a refused client never made a connection to the target, and the
    // target never sees the client's Origin.
    ++session;
    EXPECT_TRUE(target_.wait_for("#" + std::to_string(session) + " open /devtools/page/O origin=none"))
        << ::testing::PrintToString(target_.log());
    expect_echo(*client, "ok");
  }
  EXPECT_EQ(target_.connections(), session);
}

}  // namespace
}  // namespace tessavo::devtools::testing
