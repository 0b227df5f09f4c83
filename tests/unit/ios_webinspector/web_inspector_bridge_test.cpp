// The Web Inspector bridge against the fake device: a DevTools client over the bridge reaches a page
// (a real headless Chromium page, or a scripted one), foreign origins are refused, and every failure
// after the answer is reported on the bridge's line only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "tests/support/headless_chromium.hpp"
#include "tests/support/precondition.hpp"
#include "tests/unit/devtools/ws_peers.hpp"
#include "tests/unit/ios_webinspector/webview_device_fixture.hpp"

namespace tessavo::ios::webinspector::testing {
namespace {

namespace asio = boost::asio;
using devtools::testing::TestClient;
using tessavo::testing::HeadlessChromium;

constexpr const char* kFrontEnd = "tessavo://devtools";
constexpr const char* kPagePath = "/devtools/page/1";
const std::regex kUpperUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

const std::string kOneApp = R"("applications": {"PID:1": {"WIRApplicationNameKey": "Shop"}},
    "listings": {"PID:1": {"1": {"WIRPageIdentifierKey": 1, "WIRTitleKey": "Cart"}}})";

// Whether a TCP connection to the port is refused; the bridge's listener closes when the bridge ends.
bool refuses(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return refused;
}

// A DevTools client that upgrades and then only writes: it never reads what the bridge sends it, and
// its receive buffer is small, so that little of it hides in the kernel.
class SilentClient {
 public:
  explicit SilentClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int small_buffer = 4096;
    const timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    if (!send_all("GET /devtools/page/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n")) {
      return;
    }
    // The answer's head only, a byte at a time, so that nothing after it is taken.
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 4096 && ::recv(fd_, &c, 1, 0) == 1) {
      head.push_back(c);
    }
    upgraded_ = head.rfind("HTTP/1.1 101", 0) == 0;
  }
  ~SilentClient() { drop(); }
  SilentClient(const SilentClient&) = delete;
  SilentClient& operator=(const SilentClient&) = delete;

  bool upgraded() const { return upgraded_; }

  // Short text messages, masked as a client's must be, in one write.
  bool send_texts(const std::string& text, int count) {
    std::string frames;
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    for (int k = 0; k < count; ++k) {
      frames.push_back('\x81');
      frames.push_back(static_cast<char>(0x80 | text.size()));
      frames.append(mask, 4);
      for (std::size_t i = 0; i < text.size(); ++i)
        frames.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    }
    return send_all(frames);
  }

  void drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  int fd_;
  bool upgraded_ = false;
};

// Waits (bounded) until the bridge on `port` has ended.
bool bridge_ended(std::uint16_t port) {
  for (int attempt = 0; attempt < 300; ++attempt) {
    if (refuses(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// "key=value" members of a logged message's detail.
std::string member(const std::string& detail, const std::string& key) {
  const auto at = detail.find(key + "=");
  if (at == std::string::npos) return "<missing>";
  const auto start = at + key.size() + 1;
  const auto end = detail.find(',', start);
  return detail.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class WebInspectorBridge : public WebviewDevice {
 protected:
  // Started by the first test that needs it (ctest runs each test in a process of its own), once the
  // test is inside its network namespace, where the fake device's page must reach it.
  static HeadlessChromium* chromium() {
    auto binary = HeadlessChromium::binary();
    if (!chromium_ && binary)
      chromium_ = new HeadlessChromium(*binary, devtools::testing::free_loopback_port());
    return chromium_;
  }
  static void TearDownTestSuite() {
    delete chromium_;
    chromium_ = nullptr;
  }

  // The bridge's port, started through the command.
  std::uint16_t start_bridge(Json args) {
    Answer answer = call("ios_start_webinspector_proxy", std::move(args));
    EXPECT_TRUE(answer.ok) << dump_json(answer.value);
    EXPECT_TRUE(answer.value.is_object() && answer.value.size() == 1 &&
                answer.value["port"].is_number_unsigned())
        << dump_json(answer.value);
    return answer.ok ? answer.value["port"].get<std::uint16_t>() : 0;
  }

  static Json page_one() { return Json{{"udid", kUdid}, {"appId", "PID:1"}, {"pageId", 1}}; }

  std::vector<fakes::FakeRequest> messages_named(const std::string& selector) const {
    std::vector<fakes::FakeRequest> out;
    for (const auto& message : shim_messages()) {
      if (message.request == selector) out.push_back(message);
    }
    return out;
  }

  // The messages with that selector once there are `count` of them (the shim logs them on its own
  // thread, a moment after the bridge wrote them), or as many as came within the wait (5 s).
  std::vector<fakes::FakeRequest> await_messages(const std::string& selector, std::size_t count) const {
    for (int attempt = 0; attempt < 200 && messages_named(selector).size() < count; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return messages_named(selector);
  }

  static inline HeadlessChromium* chromium_ = nullptr;
  asio::io_context io_;
};

TEST_F(WebInspectorBridge, AnEvaluationInARealPageAnswersThroughTheBridge) {
  REQUIRE_PRECONDITION(HeadlessChromium::missing());
  ASSERT_TRUE(chromium() && chromium()->ready()) << "chromium did not open its DevTools port";
  auto listed = chromium()->http_get("/json/list");
  ASSERT_TRUE(listed);
  auto targets = parse_json(*listed);
  ASSERT_TRUE(targets.ok()) << targets.error();
  std::string page_url;
  for (const auto& target : targets.value()) {
    if (target.value("type", "") == "page") page_url = target.value("webSocketDebuggerUrl", "");
  }
  ASSERT_FALSE(page_url.empty()) << *listed;
  start_fake(device_with("{" + kOneApp + R"(, "page_socket": ")" + page_url + "\"}"));

  const std::uint16_t port = start_bridge(page_one());
  TestClient client(io_, port, kPagePath, std::string(kFrontEnd));
  ASSERT_TRUE(client.upgraded()) << client.status();
  const std::string call = R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"6*7"}})";
  ASSERT_TRUE(client.send_text(call));
  std::optional<Json> reply;
  // Events may come first; they carry no id.
  for (int k = 0; k < 100 && !reply; ++k) {
    auto message = client.next_message();
    ASSERT_TRUE(message) << "no answer from the page";
    ASSERT_EQ(message->rfind("text ", 0), 0u) << *message;
    auto parsed = parse_json(message->substr(5));
    if (parsed.ok() && parsed.value().value("id", -1) == 1) reply = parsed.value();
  }
  ASSERT_TRUE(reply);
  EXPECT_EQ((*reply)["result"]["result"]["value"], 42) << dump_json(*reply);

  // The page was opened with the listing first, then the socket setup under a sender of its own.
  const auto messages = shim_messages();
  ASSERT_GE(messages.size(), 5u);
  const std::string connection = messages[0].detail;
  EXPECT_EQ(messages[1].request, "_rpc_getConnectedApplications:");
  EXPECT_EQ(messages[2].request, "_rpc_forwardGetListing:");
  EXPECT_EQ(messages[3].request, "_rpc_forwardSocketSetup:");
  const std::string sender = member(messages[3].detail, "WIRSenderKey");
  EXPECT_TRUE(std::regex_match(sender, kUpperUuid)) << sender;
  EXPECT_NE(sender, connection);
  EXPECT_EQ(messages[3].detail, "WIRApplicationIdentifierKey=PID:1,WIRConnectionIdentifierKey=" + connection +
                                    ",WIRPageIdentifierKey=1,WIRSenderKey=" + sender +
                                    ",WIRAutomaticallyPause=false");
  EXPECT_EQ(messages[4].request, "_rpc_forwardSocketData:");
  EXPECT_EQ(messages[4].detail, "WIRApplicationIdentifierKey=PID:1,WIRConnectionIdentifierKey=" + connection +
                                    ",WIRPageIdentifierKey=1,WIRSenderKey=" + sender +
                                    ",WIRSocketDataKey=" + call);

  // The client leaving ends the bridge at once, without telling the page: given the same wait as a
  // close that is expected, none comes.
  ASSERT_TRUE(client.send_close());
  ASSERT_TRUE(bridge_ended(port));
  EXPECT_TRUE(await_messages("_rpc_forwardDidClose:", 1).empty());
  EXPECT_TRUE(reports_->lines().empty());
}

TEST_F(WebInspectorBridge, PageMessagesReachTheClientAsTextAndTheDeviceEndClosesThePage) {
  start_fake(device_with("{" + kOneApp + R"(, "page_socket": {
    "hello": [{"__selector": "_rpc_applicationSentData:", "__argument": {"WIRMessageDataKey": {"$data": "//5vaw=="}}}],
    "binary hello": [
      {"__selector": "_rpc_applicationSentListing:", "__argument": {"WIRMessageDataKey": {"$data": "d3Jvbmc="}}},
      {"__selector": "_rpc_applicationSentData:", "__argument": {"WIRMessageDataKey": "not data"}},
      {"__selector": "_rpc_applicationSentData:", "__argument": {"WIRMessageDataKey": {"$data": "cG9uZw=="}}}],
    "bye": [["not", "a", "dictionary"]]}})"));
  const std::uint16_t port = start_bridge(page_one());
  TestClient client(io_, port, "/any/path", std::nullopt);
  ASSERT_TRUE(client.upgraded()) << client.status();

  // Invalid UTF-8 from the page arrives replaced; a binary message goes to the page like a text one,
  // and what is not page data on the way back is dropped.
  ASSERT_TRUE(client.send_text("hello"));
  EXPECT_EQ(client.next_message(), "text \xEF\xBF\xBD\xEF\xBF\xBDok");
  ASSERT_TRUE(client.send_binary("binary hello"));
  EXPECT_EQ(client.next_message(), "text pong");

  // A device stream that can no longer be read ends the page: it is told the socket closed, and the
  // client's connection ends without a Close from the bridge.
  ASSERT_TRUE(client.send_text("bye"));
  EXPECT_EQ(client.wait_for_end(), "ended");
  ASSERT_TRUE(bridge_ended(port));
  const auto setup = messages_named("_rpc_forwardSocketSetup:");
  const auto closed = await_messages("_rpc_forwardDidClose:", 1);
  ASSERT_EQ(setup.size(), 1u);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].detail, setup[0].detail);
  const auto data = messages_named("_rpc_forwardSocketData:");
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(member(data[1].detail, "WIRSocketDataKey"), "binary hello");
  EXPECT_TRUE(reports_->lines().empty());
}

TEST_F(WebInspectorBridge, APageFasterThanItsClientQueuesNoMoreThanTheBudget) {
  // Each "flood" from the client has the page answer 131,070 bytes; 200 of them are 25 MiB.
  std::string data;
  for (int k = 0; k < 43'690; ++k) data += "eHh4";
  const std::size_t message = 43'690 * 3;
  start_fake(device_with("{" + kOneApp + R"(, "page_socket": {"flood": [
    {"__selector": "_rpc_applicationSentData:", "__argument": {"WIRMessageDataKey": {"$data": ")" +
                         data + R"("}}}]}})"));
  auto bounded = options();
  bounded.bridge.queue_bytes = 512 * 1024;
  bounded.bridge.queue_peaks = std::make_shared<BridgeQueuePeaks>();
  const BridgeQueuePeaks& peaks = *bounded.bridge.queue_peaks;
  Answer answer = call_with(bounded, "ios_start_webinspector_proxy", page_one());
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  const std::uint16_t port = answer.value["port"].get<std::uint16_t>();

  SilentClient client(port);
  ASSERT_TRUE(client.upgraded());
  ASSERT_TRUE(client.send_texts("flood", 200));
  // Once the queue toward the client is as full as whole messages make it, the page is held back.
  for (int k = 0; k < 400 && peaks.to_client.load() < 3 * message; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(peaks.to_client.load(), 3 * message) << "the page's messages never filled the queue";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(peaks.to_client.load(), bounded.bridge.queue_bytes);
  EXPECT_LE(peaks.to_device.load(), bounded.bridge.queue_bytes);

  client.drop();
  EXPECT_TRUE(bridge_ended(port));
  EXPECT_TRUE(reports_->lines().empty());
}

TEST_F(WebInspectorBridge, OnlyTheFrontEndsOriginOrNoneMayOpenIt) {
  // The application's listing never comes: that does not stop a bridge.
  start_fake(device_with("{" + kOneApp + R"(, "silent": ["PID:1"], "page_socket": "echo"})"));
  struct Case {
    std::optional<std::string> origin;
    unsigned status;
  };
  const Case cases[] = {{std::string(kFrontEnd), 101},
                        {std::nullopt, 101},
                        {"TESSAVO://DEVTOOLS", 101},
                        {"https://evil.example", 403},
                        {"null", 403}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin.value_or("no origin"));
    reports_ = std::make_shared<ReportLog>();
    const std::size_t before = shim_messages().size();
    // A refused client leaves the bridge waiting; a short wait lets it give up soon after.
    auto quick = options();
    quick.bridge.accept_timeout = std::chrono::milliseconds(2000);
    Answer answer = call_with(quick, "ios_start_webinspector_proxy", page_one());
    ASSERT_TRUE(answer.ok) << dump_json(answer.value);
    const std::uint16_t port = answer.value["port"].get<std::uint16_t>();
    TestClient client(io_, port, kPagePath, c.origin);
    EXPECT_EQ(client.status(), c.status);
    if (c.status == 101) {
      ASSERT_TRUE(client.send_text("hi"));
      EXPECT_EQ(client.next_message(), "text hi");
      client.drop();
      EXPECT_TRUE(bridge_ended(port));
      EXPECT_TRUE(reports_->lines().empty());
    } else {
      EXPECT_EQ(reports_->await_lines(2),
                (std::vector<std::string>{"[ios-webinspector-proxy] WebSocket upgrade refused: origin " +
                                              *c.origin + " is not allowed",
                                          "[ios-webinspector-proxy] no debugger connected in time"}));
      EXPECT_TRUE(bridge_ended(port));
      EXPECT_EQ(shim_messages().size(), before) << "the device was contacted";
    }
  }
  // The clients that left ended their bridges without telling the page.
  EXPECT_TRUE(await_messages("_rpc_forwardDidClose:", 1).empty());
}

TEST_F(WebInspectorBridge, ConnectionsTurnedAwayLeaveItWaitingForTheFrontEnd) {
  start_fake(device_with("{" + kOneApp + R"(, "page_socket": "echo"})"));
  const std::uint16_t port = start_bridge(page_one());
  // A port scan: a connection that leaves without a word.
  ASSERT_FALSE(refuses(port));
  TestClient foreign(io_, port, kPagePath, std::string("https://evil.example"));
  EXPECT_EQ(foreign.status(), 403u);

  TestClient front_end(io_, port, kPagePath, std::string(kFrontEnd));
  ASSERT_TRUE(front_end.upgraded()) << front_end.status();
  ASSERT_TRUE(front_end.send_text("hi"));
  EXPECT_EQ(front_end.next_message(), "text hi");
  EXPECT_EQ(messages_named("_rpc_forwardSocketSetup:").size(), 1u);
  front_end.drop();
  EXPECT_TRUE(bridge_ended(port));

  // Each connection turned away has its line; the bridge's own end was no failure.
  const auto lines = reports_->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("[ios-webinspector-proxy] reading the WebSocket upgrade: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1],
            "[ios-webinspector-proxy] WebSocket upgrade refused: origin https://evil.example is not allowed");
}

TEST_F(WebInspectorBridge, FailuresAfterTheAnswerAreReportedOnTheBridgesLineOnly) {
  struct Case {
    std::string scenario;
    std::string report;
  };
  const Case cases[] = {
      {R"({"devices": []})", "no iOS device is connected"},
      {device_with("{" + kOneApp + R"(, "silent": ["application_list"], "page_socket": "echo"})"),
       "the device stopped responding on the Web Inspector connection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    reports_ = std::make_shared<ReportLog>();
    start_fake(c.scenario);
    // The command answers before the device is contacted, also when there is none.
    const std::uint16_t port = start_bridge(Json{{"appId", "PID:1"}, {"pageId", 1}});
    ASSERT_NE(port, 0);
    TestClient client(io_, port, kPagePath, std::string(kFrontEnd));
    EXPECT_TRUE(client.upgraded());
    EXPECT_EQ(reports_->first(), "[ios-webinspector-proxy] " + c.report);
    EXPECT_EQ(client.wait_for_end(), "ended");
    EXPECT_TRUE(bridge_ended(port));
  }
}

TEST_F(WebInspectorBridge, ABridgeNobodyConnectsToGivesUpAndClosesItsPort) {
  start_fake(device_with("{" + kOneApp + "}"));
  auto quick = options();
  quick.bridge.accept_timeout = std::chrono::milliseconds(200);
  Answer answer = call_with(quick, "ios_start_webinspector_proxy", page_one());
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  EXPECT_EQ(reports_->first(), "[ios-webinspector-proxy] no debugger connected in time");
  EXPECT_TRUE(bridge_ended(answer.value["port"].get<std::uint16_t>()));
  EXPECT_TRUE(shim_messages().empty()) << "the device was contacted";
}

TEST_F(WebInspectorBridge, ArgumentsAreCheckedInOrder) {
  start_fake(R"({"devices": []})");
  struct Case {
    Json args;
    const char* named;
  };
  const Case cases[] = {
      {Json::object(), "appId"},
      {Json{{"pageId", 1}}, "appId"},
      {Json{{"appId", "PID:1"}}, "pageId"},
      {Json{{"appId", "PID:1"}, {"pageId", 4294967296LL}}, "pageId"},
      {Json{{"appId", "PID:1"}, {"pageId", -1}}, "pageId"},
      {Json{{"udid", 5}, {"appId", "PID:1"}, {"pageId", 1}}, "udid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dump_json(c.args));
    Answer answer = call("ios_start_webinspector_proxy", c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_NE(dump_json(answer.value).find(c.named), std::string::npos) << dump_json(answer.value);
  }
  EXPECT_TRUE(reports_->lines().empty());
}

}  // namespace
}  // namespace tessavo::ios::webinspector::testing
