#include "ios/rsd/rsd_client.hpp"
#include "common/use_tuple.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "tests/unit/ios_rsd/discovery_peer.hpp"

namespace tessavo::ios::rsd {
namespace {

namespace asio = boost::asio;
using namespace tessavo::ios::rsd::testing;
using Socket = asio::local::stream_protocol::socket;

struct Script {
  std::string answer;    // sent once the client's opening is in
  bool hang_up = false;  // close right after the answer
};

// The device end of the connection: reads the client's opening, answers, then takes whatever the
// client still sends until the client closes.
asio::awaitable<void> scripted_device(Socket socket, Script script, std::string* opening_seen) {
  std::string opening(RsdHandshake::opening().size(), '\0');
  auto [read_error, read] = co_await asio::async_read(socket, asio::buffer(opening), kUseTuple);
  *opening_seen = opening.substr(0, read);
  if (read_error) co_return;
  if (!script.answer.empty()) co_await asio::async_write(socket, asio::buffer(script.answer), kUseTuple);
  if (script.hang_up) co_return;
  std::array<char, 4096> buffer;
  for (int k = 0; k < 1000; ++k) {
    auto [error, ignored] = co_await socket.async_read_some(asio::buffer(buffer), kUseTuple);
    if (error) break;
  }
}

asio::awaitable<void> discover(Socket socket, std::chrono::milliseconds timeout,
                               std::optional<Result<RsdPeer>>* out) {
  *out = co_await rsd_handshake(socket, timeout);
}

struct Outcome {
  std::optional<Result<RsdPeer>> peer;
  std::string opening_seen;
};

Outcome run_discovery(Script script, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  asio::io_context context;
  Socket client(context);
  Socket device(context);
  asio::local::connect_pair(client, device);
  Outcome outcome;
  asio::co_spawn(context, scripted_device(std::move(device), std::move(script), &outcome.opening_seen),
                 asio::detached);
  asio::co_spawn(context, discover(std::move(client), timeout, &outcome.peer), asio::detached);
  context.run_for(std::chrono::seconds(20));
  return outcome;
}

TEST(RsdClient, ReadsTheServicesFromAScriptedDevice) {
  auto outcome = run_discovery({device_answer(handshake_message(one_service()))});
  EXPECT_EQ(outcome.opening_seen, RsdHandshake::opening());
  ASSERT_TRUE(outcome.peer.has_value());
  ASSERT_TRUE(outcome.peer->ok()) << outcome.peer->error();
  const RsdService* inspector = find_rsd_service(outcome.peer->value(), "com.apple.webinspector.shim.remote");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(rsd_service_port(*inspector), std::optional<std::uint16_t>(58001));
}

TEST(RsdClient, AnEmptyServiceListComesBackEmpty) {
  auto outcome = run_discovery({device_answer(handshake_message(XpcDictionary{}))});
  ASSERT_TRUE(outcome.peer.has_value());
  ASSERT_TRUE(outcome.peer->ok()) << outcome.peer->error();
  EXPECT_TRUE(outcome.peer->value().services.empty());
}

TEST(RsdClient, FailsWithTheDeviceClientsTexts) {
  const struct {
    const char* name;
    Script script;
    std::chrono::milliseconds timeout;
    const char* error;
  } cases[] = {
      {"reply without Services",
       {device_answer(handshake_message(one_service(), "Services"))},
       std::chrono::seconds(5),
       "unexpected response from device: missing Services dictionary in RSD handshake"},
      {"reply without UUID",
       {device_answer(handshake_message(one_service(), "UUID"))},
       std::chrono::seconds(5),
       "unexpected response from device: missing UUID in RSD handshake"},
      {"device goes away",
       {http2_goaway(0, 0)},
       std::chrono::seconds(5),
       "unexpected response from device: the device closed the discovery connection (error 0)"},
      {"device hangs up before its message",
       {http2_settings_ack(), true},
       std::chrono::seconds(5),
       "device socket io failed: the device closed the discovery connection"},
      {"device says nothing",
       {},
       std::chrono::milliseconds(200),
       "device socket io failed: discovery timed out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = run_discovery(c.script, c.timeout);
    ASSERT_TRUE(outcome.peer.has_value());
    ASSERT_FALSE(outcome.peer->ok());
    EXPECT_EQ(outcome.peer->error(), c.error);
  }
}

}  // namespace
}  // namespace tessavo::ios::rsd
