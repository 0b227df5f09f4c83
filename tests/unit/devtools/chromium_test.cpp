// The relay in front of a real headless Chromium page: a DevTools call goes through and answers, also
// for a client whose Origin Chromium itself would refuse.
#include <gtest/gtest.h>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "devtools/proxy_listener.hpp"
#include "tests/support/headless_chromium.hpp"
#include "tests/support/precondition.hpp"
#include "tests/unit/devtools/ws_peers.hpp"

namespace tessavo::devtools::testing {
namespace {

namespace asio = boost::asio;
using tessavo::testing::HeadlessChromium;

class DevtoolsChromium : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto binary = HeadlessChromium::binary();
    if (!binary) return;
    chromium_ = new HeadlessChromium(*binary, free_loopback_port());
  }
  static void TearDownTestSuite() {
    delete chromium_;
    chromium_ = nullptr;
  }

  void SetUp() override {
    REQUIRE_PRECONDITION(HeadlessChromium::missing());
    ASSERT_TRUE(chromium_ && chromium_->ready()) << "chromium did not open its DevTools port";
    auto listed = chromium_->http_get("/json/list");
    ASSERT_TRUE(listed);
    auto targets = parse_json(*listed);
    ASSERT_TRUE(targets.ok()) << targets.error();
    for (const auto& target : targets.value()) {
      if (target.value("type", "") == "page") page_path_ = "/devtools/page/" + target.value("id", "");
    }
    ASSERT_FALSE(page_path_.empty()) << *listed;
    proxy_port_ = free_loopback_port();
    auto started =
        DevToolsProxyListener::start(runtime_.executor(), proxy_port_,
                                     RelayOptions{chromium_->port(), {std::string(kBundledFrontendOrigin)}});
    ASSERT_TRUE(started.ok()) << started.error();
    listener_ = std::move(started).value();
  }
  void TearDown() override {
    listener_.reset();
    runtime_.shutdown();
  }

  // Sends one DevTools call and answers the reply with the same id.
  static std::optional<Json> call(TestClient& client, int id, const std::string& method, Json params) {
    if (!client.send_text(Json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump())) {
      return std::nullopt;
    }
    // Events may come first; they carry no id.
    for (int i = 0; i < 100; ++i) {
      auto message = client.next_message();
      if (!message || message->rfind("text ", 0) != 0) return std::nullopt;
      auto reply = parse_json(message->substr(5));
      if (reply.ok() && reply.value().value("id", -1) == id) return reply.value();
    }
    return std::nullopt;
  }

  static inline HeadlessChromium* chromium_ = nullptr;
  asio::io_context io_;
  Runtime runtime_{2};
  std::string page_path_;
  std::uint16_t proxy_port_ = 0;
  std::unique_ptr<DevToolsProxyListener> listener_;
};

TEST_F(DevtoolsChromium, AnEvaluationThroughTheRelayAnswers) {
  // Chromium refuses the bundled front end's origin when it is sent to it directly; through the relay,
  // which sends no Origin, the same client gets in.
  TestClient direct(io_, chromium_->port(), page_path_, std::string(kBundledFrontendOrigin));
  EXPECT_EQ(direct.status(), 403u);

  for (std::optional<std::string> origin :
       {std::optional<std::string>(kBundledFrontendOrigin), std::optional<std::string>()}) {
    SCOPED_TRACE(origin.value_or("(no Origin)"));
    TestClient client(io_, proxy_port_, page_path_, origin);
    ASSERT_TRUE(client.upgraded());
    auto reply = call(client, 1, "Runtime.evaluate", {{"expression", "6*7"}});
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["result"]["result"]["value"], 42) << reply->dump();
  }
}

}  // namespace
}  // namespace tessavo::devtools::testing
