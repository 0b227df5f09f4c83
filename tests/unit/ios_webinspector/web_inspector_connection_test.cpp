// connect_web_inspector against the fake device: the tunnel service over the fake multiplexer, its
// TUN device in a network namespace of this process, discovery and the Web Inspector shim as kernel
// sockets inside the tunnel. Run on the tunnel thread, as the product runs it.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ios/webinspector/tunnel_thread.hpp"
#include "ios/webinspector/web_inspector_connection.hpp"
#include "tests/fakes/ios_device/fake_ios_device.hpp"
#include "tests/support/precondition.hpp"
#include "tests/support/private_network.hpp"

namespace tessavo::ios::webinspector {
namespace {

namespace asio = boost::asio;
using fakes::FakeIosDevice;
using fakes::FakeRequest;
using std::chrono::milliseconds;

constexpr const char* kUdid = "00008110-000A1B2C3D4E5F60";
constexpr const char* kShim = "com.apple.webinspector.shim.remote";
constexpr const char* kTunnelService = "com.apple.internal.devicecompute.CoreDeviceProxy";
constexpr const char* kTunnelPrefix = "could not open the device tunnel: ";
constexpr const char* kMessagePrefix = "unexpected Web Inspector message: ";

fakes::FakeScenario scenario_of(const std::string& json) {
  auto parsed = parse_json(json);
  EXPECT_TRUE(parsed.ok()) << json;
  auto scenario = fakes::read_fake_scenario(parsed.ok() ? parsed.value() : Json::object());
  EXPECT_TRUE(scenario.ok()) << (scenario.ok() ? "" : scenario.error());
  return scenario.ok() ? std::move(scenario).value() : fakes::FakeScenario{};
}

std::string one_device(const std::string& faults) {
  return std::string(R"({"devices": [{"udid": ")") + kUdid +
         R"(", "device_id": 1, "values": {"ProductVersion": "17.5"}, "faults": )" + faults + "}]}";
}

bool shim_got_identifier(const FakeIosDevice& fake, const std::string& identifier) {
  for (const FakeRequest& r : fake.requests()) {
    if (r.channel == kShim && r.request == "_rpc_reportIdentifier:" && r.detail == identifier) return true;
  }
  return false;
}

struct Outcome {
  std::string error;  // the whole message, empty on success
  std::string connection_id;
};

// Connects; on success keeps the connection (and so the tunnel) until the shim has logged the
// introduction, which would otherwise die queued with the tunnel.
asio::awaitable<Outcome> connect_and_introduce(WebInspectorConnectOptions options,
                                               const FakeIosDevice* fake) {
  auto connection = co_await connect_web_inspector(std::nullopt, options);
  if (!connection.ok()) co_return Outcome{ios_error_message(connection.error()), {}};
  const std::string identifier = connection.value().connection_id;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (int attempt = 0; attempt < 500 && !shim_got_identifier(*fake, identifier); ++attempt) {
    pause.expires_after(milliseconds(10));
    co_await pause.async_wait(asio::use_awaitable);
  }
  co_return Outcome{{}, identifier};
}

class WebInspectorConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PRECONDITION(::tessavo::testing::tun_missing());
    REQUIRE_PRECONDITION(::tessavo::testing::enter_private_network());
  }

  void start_fake(const std::string& scenario_json) {
    fake_ = std::make_unique<FakeIosDevice>(scenario_of(scenario_json));
  }

  // `deadline` bounds tunnel, discovery and check-in; the lockdown steps get long step deadlines so
  // that only the overall one can end a stalled tunnel handshake.
  Outcome connect(milliseconds deadline = milliseconds(10'000)) {
    WebInspectorConnectOptions options;
    options.device.address =
        MuxAddress{asio::ip::tcp::endpoint(asio::ip::address_v4::loopback(), fake_->port())};
    options.device.step_timeout = milliseconds(30'000);
    options.deadline = deadline;
    const FakeIosDevice* fake = fake_.get();
    auto outcome = run_on_tunnel_thread([options, fake] { return connect_and_introduce(options, fake); });
    EXPECT_TRUE(outcome.ok()) << (outcome.ok() ? "" : outcome.error());
    return outcome.ok() ? outcome.value() : Outcome{"tunnel thread failed", {}};
  }

  std::vector<FakeRequest> requests_on(const std::string& channel) const {
    std::vector<FakeRequest> out;
    for (const FakeRequest& r : fake_->requests()) {
      if (r.channel == channel) out.push_back(r);
    }
    return out;
  }

  std::unique_ptr<FakeIosDevice> fake_;
};

TEST_F(WebInspectorConnection, ChecksInAndIntroducesItselfWithAFreshUpperCaseIdentifier) {
  // Without "mtu" the tunnel runs at 1500 bytes, which must carry the same exchange.
  for (const char* faults : {"{}", R"({"tunnel": "no_mtu"})"}) {
    SCOPED_TRACE(faults);
    start_fake(one_device(faults));
    const Outcome first = connect();
    const Outcome second = connect();
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    const std::regex upper_uuid_v4("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(first.connection_id, upper_uuid_v4)) << first.connection_id;
    EXPECT_NE(first.connection_id, second.connection_id);
    EXPECT_TRUE(shim_got_identifier(*fake_, first.connection_id));
    EXPECT_TRUE(shim_got_identifier(*fake_, second.connection_id));

    const auto tunnel = requests_on(kTunnelService);
    ASSERT_EQ(tunnel.size(), 2u);
    EXPECT_EQ(tunnel[0].detail, R"({"type":"clientHandshakeRequest","mtu":16000})");
    const auto shim = requests_on(kShim);
    ASSERT_FALSE(shim.empty());
    EXPECT_EQ(shim[0].request, "RSDCheckin");
    EXPECT_EQ(shim[0].detail, "Label=,ProtocolVersion=2,Request=RSDCheckin");
  }
}

TEST_F(WebInspectorConnection, EachFailingStepGivesItsOwnError) {
  struct Case {
    const char* scenario;  // a device's faults, or a whole scenario when it starts with {"devices"
    std::string expected;
    bool whole = true;  // false: the message starts with `expected`
  };
  const std::string unexpected = std::string(kTunnelPrefix) + "unexpected response from device: ";
  const std::string checkin = std::string(kMessagePrefix) + "RSD check-in: ";
  const std::string no_service =
      "this device does not offer the Web Inspector service.\n"
      "Enable Settings \u203A Apps \u203A Safari \u203A Advanced \u203A Web Inspector.";
  const Case cases[] = {
      {R"({"devices": []})", "no iOS device is connected"},
      {R"({"lockdown_error": {"StartService": "InvalidService"}})", kTunnelPrefix, false},
      {R"({"service_connect": "refused"})", kTunnelPrefix, false},
      {R"({"tunnel": "wrong_magic"})", unexpected + "invalid CDTunnel magic in handshake response"},
      {R"({"tunnel": "not_json"})", unexpected + "CDTunnel handshake response is not JSON: ", false},
      {R"({"tunnel": "no_client_parameters"})",
       unexpected + "missing clientParameters in CDTunnel handshake response"},
      {R"({"tunnel": "no_client_address"})",
       unexpected + "missing client address in CDTunnel handshake response"},
      {R"({"tunnel": "no_server_address"})",
       unexpected + "missing serverAddress in CDTunnel handshake response"},
      {R"({"rsd": "no_services"})", unexpected + "missing Services dictionary in RSD handshake"},
      {R"({"rsd": "no_messaging_protocol_version"})",
       unexpected + "missing MessagingProtocolVersion in RSD handshake"},
      {R"({"rsd": "no_uuid"})", unexpected + "missing UUID in RSD handshake"},
      {R"({"rsd": "no_properties"})", unexpected + "missing Properties dictionary in RSD handshake"},
      {R"({"rsd": "empty_services"})", no_service},
      {R"({"rsd": "no_web_inspector"})", no_service},
      {R"({"web_inspector": "refused"})",
       std::string(kMessagePrefix) + "connecting to service port: ", false},
      {R"({"web_inspector": "first_reply_start_service"})",
       checkin + "unexpected response from device: RSDCheckin request field mismatch"},
      {R"({"web_inspector": "first_reply_no_request"})",
       checkin + "unexpected response from device: missing Request field in RSDCheckin response"},
      {R"({"web_inspector": "second_reply_other"})",
       checkin + "unexpected response from device: StartService request field mismatch"},
      {R"({"web_inspector": "checkin_error"})",
       checkin + "unknown error `ServiceProhibited` returned from device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    const std::string scenario = c.scenario;
    start_fake(scenario.rfind(R"({"devices")", 0) == 0 ? scenario : one_device(scenario));
    const Outcome outcome = connect();
    EXPECT_EQ(outcome.connection_id, "");
    if (c.whole) {
      EXPECT_EQ(outcome.error, c.expected);
    } else {
      EXPECT_EQ(outcome.error.substr(0, c.expected.size()), c.expected) << outcome.error;
      EXPECT_GT(outcome.error.size(), c.expected.size()) << "no cause after the prefix";
    }
    fake_.reset();
  }
}

TEST_F(WebInspectorConnection, ADeviceThatStopsAnsweringEndsAtTheDeadline) {
  struct Case {
    const char* stall;
    std::string prefix;
  };
  const Case cases[] = {
      {"tunnel_handshake", kTunnelPrefix},
      {"discovery", kTunnelPrefix},
      {"checkin", std::string(kMessagePrefix) + "RSD check-in: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stall);
    start_fake(one_device(std::string(R"({"stall": ")") + c.stall + "\"}"));
    // The lockdown steps' own deadlines are 30 s: only the overall deadline can end these.
    const Outcome outcome = connect(milliseconds(1000));
    EXPECT_EQ(outcome.error.substr(0, c.prefix.size()), c.prefix) << outcome.error;
    EXPECT_NE(outcome.error.find("timed out"), std::string::npos) << outcome.error;
    fake_.reset();
  }
}

}  // namespace
}  // namespace tessavo::ios::webinspector
