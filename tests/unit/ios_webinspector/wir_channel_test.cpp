#include "ios/webinspector/wir_channel.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>

#include "ios/length_prefix.hpp"
#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {
namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;
using Channel = WirChannel<Socket>;
constexpr std::chrono::milliseconds kShortFrameTimeout{150};

asio::awaitable<void> receive_into(Channel* channel, std::string expected, std::chrono::milliseconds timeout,
                                   std::optional<IosResult<WirArgument>>* out) {
  out->emplace(co_await receive_wir_message(*channel, std::move(expected), timeout));
}

asio::awaitable<void> send_into(Channel* channel, std::string selector, Plist argument,
                                std::optional<IosResult<Unit>>* out) {
  out->emplace(co_await send_wir_message(*channel, std::move(selector), std::move(argument)));
}

std::string frame_of(std::string_view selector, Plist argument) {
  return encode_wir_frame(selector, std::move(argument)).value();
}

std::string xml_frame(std::string_view selector) {
  return encode_length_prefixed(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>__selector</key><string>" +
      std::string(selector) +
      "</string><key>__argument</key><dict><key>WIRListingKey</key><dict/></dict></dict></plist>");
}

// A Web Inspector connection whose device end the test writes to directly.
class WirChannelTest : public ::testing::Test {
 protected:
  WirChannelTest() : device_(context_) {
    Socket client(context_);
    asio::local::connect_pair(client, device_);
    channel_.emplace(std::move(client));
  }

  void device_sends(const std::string& bytes) { asio::write(device_, asio::buffer(bytes)); }

  IosResult<WirArgument> receive(const char* expected,
                                 std::chrono::milliseconds timeout = kShortFrameTimeout) {
    std::optional<IosResult<WirArgument>> out;
    asio::co_spawn(context_, receive_into(&*channel_, expected, timeout, &out), asio::detached);
    context_.run_for(std::chrono::seconds(20));
    context_.restart();
    if (!out) return IosError{IosErrorKind::DeviceCommunication, "receive did not finish", {}};
    return std::move(*out);
  }

  IosResult<Unit> send(const char* selector, Plist argument) {
    std::optional<IosResult<Unit>> out;
    asio::co_spawn(context_, send_into(&*channel_, selector, std::move(argument), &out), asio::detached);
    context_.run_for(std::chrono::seconds(20));
    context_.restart();
    if (!out) return IosError{IosErrorKind::DeviceCommunication, "send did not finish", {}};
    return std::move(*out);
  }

  asio::io_context context_;
  Socket device_;
  std::optional<Channel> channel_;
};

TEST_F(WirChannelTest, SendWritesOneFrameTheDeviceCanRead) {
  auto sent = send(wir_selector::kGetConnectedApplications, get_connected_applications_argument("CONN-1"));
  ASSERT_TRUE(sent.ok()) << ios_error_message(sent.error());
  std::string prefix(4, '\0');
  asio::read(device_, asio::buffer(prefix));
  auto length = parse_length_prefix(prefix, kMaxWirFrame);
  ASSERT_TRUE(length.ok());
  std::string body(length.value(), '\0');
  asio::read(device_, asio::buffer(body));
  auto message = decode_wir_body(body);
  ASSERT_TRUE(message.ok()) << message.error();
  EXPECT_EQ(message.value().selector, "_rpc_getConnectedApplications:");
  EXPECT_EQ(string_value(dict_get(message.value().argument.get(), wir_key::kConnectionIdentifier)),
            std::optional<std::string>("CONN-1"));
}

TEST_F(WirChannelTest, AFailedSendNamesTheSelectorWithItsColon) {
  device_.close();
  auto sent = send(wir_selector::kGetConnectedApplications, get_connected_applications_argument("C"));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().kind, IosErrorKind::UnexpectedWebInspectorMessage);
  EXPECT_EQ(
      ios_error_message(sent.error())
          .rfind("unexpected Web Inspector message: sending _rpc_getConnectedApplications:: device socket io "
                 "failed: ",
                 0),
      0u)
      << ios_error_message(sent.error());
}

TEST_F(WirChannelTest, DropsUnrelatedMessagesUntilTheAwaitedOne) {
  device_sends(frame_of("_rpc_applicationUpdated:", new_dict()) + xml_frame("_rpc_applicationSentListing:") +
               frame_of(wir_selector::kReportConnectedApplicationList, report_identifier_argument("X")));
  auto listing = receive(wir_selector::kApplicationSentListing);
  ASSERT_TRUE(listing.ok()) << ios_error_message(listing.error());
  EXPECT_TRUE(is_dict(dict_get(listing.value().get(), wir_key::kListing)));
  // The message after it stays for the next receive.
  auto applications = receive(wir_selector::kReportConnectedApplicationList);
  ASSERT_TRUE(applications.ok()) << ios_error_message(applications.error());
  EXPECT_EQ(string_value(dict_get(applications.value().get(), wir_key::kConnectionIdentifier)),
            std::optional<std::string>("X"));
}

TEST_F(WirChannelTest, ATimerThatRunsOutMidFrameLeavesTheStreamInStep) {
  const std::string frame = frame_of(wir_selector::kApplicationSentData, new_dict());
  device_sends(frame.substr(0, 7));
  auto first = receive(wir_selector::kApplicationSentData);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().kind, IosErrorKind::WebInspectorTimeout);
  EXPECT_EQ(ios_error_message(first.error()),
            "the device stopped responding on the Web Inspector connection");

  device_sends(frame.substr(7) + frame_of("_rpc_next:", new_dict()));
  EXPECT_TRUE(receive(wir_selector::kApplicationSentData).ok());
  EXPECT_TRUE(receive("_rpc_next:").ok());
}

TEST(WirChannel, ReportsClosedAndUnreadableStreams) {
  const struct {
    const char* name;
    std::string bytes;
    bool close_after;
    IosErrorKind kind;
    const char* detail_part;
  } cases[] = {
      {"device closed", "", true, IosErrorKind::WebInspectorClosed, ""},
      {"closed mid-frame", std::string("\x00\x00\x00\x09xy", 6), true, IosErrorKind::WebInspectorClosed, ""},
      {"silent device", "", false, IosErrorKind::WebInspectorTimeout, ""},
      {"empty frame", encode_length_prefixed(""), false, IosErrorKind::UnexpectedWebInspectorMessage,
       "empty property list"},
      {"not a dictionary",
       encode_length_prefixed("<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"),
       false, IosErrorKind::UnexpectedWebInspectorMessage, "message was not a dictionary"},
      {"frame over the cap", std::string("\x04\x00\x00\x01", 4), false,
       IosErrorKind::UnexpectedWebInspectorMessage, "more than the 67108864 allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context context;
    Socket client(context);
    Socket device(context);
    asio::local::connect_pair(client, device);
    Channel channel(std::move(client));
    if (!c.bytes.empty()) asio::write(device, asio::buffer(c.bytes));
    if (c.close_after) device.close();
    std::optional<IosResult<WirArgument>> out;
    asio::co_spawn(context, receive_into(&channel, "_rpc_x:", kShortFrameTimeout, &out), asio::detached);
    context.run_for(std::chrono::seconds(20));
    ASSERT_TRUE(out.has_value());
    ASSERT_FALSE(out->ok());
    EXPECT_EQ(out->error().kind, c.kind);
    EXPECT_NE(out->error().value.find(c.detail_part), std::string::npos) << out->error().value;
  }
}

TEST_F(WirChannelTest, DumpsEveryReceivedMessageWhileTheSwitchIsSet) {
  const char* saved = std::getenv("VQZ_IOS_DEBUG");
  const std::string saved_value = saved ? saved : "";
  setenv("VQZ_IOS_DEBUG", "", 1);
  device_sends(frame_of("_rpc_other:", report_identifier_argument("A")) +
               frame_of(wir_selector::kApplicationSentData, new_dict()));
  ::testing::internal::CaptureStderr();
  auto got = receive(wir_selector::kApplicationSentData);
  const std::string dumped = ::testing::internal::GetCapturedStderr();
  unsetenv("VQZ_IOS_DEBUG");
  device_sends(frame_of("_rpc_quiet:", new_dict()));
  ::testing::internal::CaptureStderr();
  auto quiet = receive("_rpc_quiet:");
  const std::string after = ::testing::internal::GetCapturedStderr();
  if (saved) setenv("VQZ_IOS_DEBUG", saved_value.c_str(), 1);

  ASSERT_TRUE(got.ok());
  ASSERT_TRUE(quiet.ok());
  EXPECT_EQ(dumped,
            "<- _rpc_other:\n"
            "     WIRConnectionIdentifierKey = String(\"A\")\n"
            "<- _rpc_applicationSentData:\n");
  EXPECT_EQ(after, "");
}

}  // namespace
}  // namespace tessavo::ios::webinspector
