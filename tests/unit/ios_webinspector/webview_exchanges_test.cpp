// The listing's two exchanges on a connection whose device end the test writes: what is sent, and how
// a silent application and its late answer are taken.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "ios/length_prefix.hpp"
#include "ios/webinspector/webview_listing.hpp"

namespace tessavo::ios::webinspector {
namespace {

namespace asio = boost::asio;
using Socket = asio::local::stream_protocol::socket;
using Channel = WirChannel<Socket>;
constexpr std::chrono::milliseconds kShortFrameTimeout{150};

asio::awaitable<void> listing_into(Channel* channel, std::string application,
                                   std::optional<IosResult<std::vector<InspectorPage>>>* out) {
  out->emplace(co_await forward_get_listing(*channel, "CONN", std::move(application), kShortFrameTimeout));
}

asio::awaitable<void> applications_into(Channel* channel,
                                        std::optional<IosResult<std::vector<WebviewApp>>>* out) {
  out->emplace(co_await get_connected_applications(*channel, "CONN", kShortFrameTimeout));
}

// A listing of one page; `application` names the application it belongs to, when given.
std::string listing_frame(const std::string& page_title, std::optional<std::string> application) {
  Plist argument = new_dict();
  Plist listing = new_dict();
  Plist page = new_dict();
  dict_set_uint(page.get(), "WIRPageIdentifierKey", 1);
  dict_set_string(page.get(), "WIRTitleKey", page_title);
  dict_set(listing.get(), "1", std::move(page));
  if (application) dict_set_string(argument.get(), "WIRApplicationIdentifierKey", *application);
  dict_set(argument.get(), "WIRListingKey", std::move(listing));
  return encode_wir_frame("_rpc_applicationSentListing:", std::move(argument)).value();
}

class WebviewExchanges : public ::testing::Test {
 protected:
  WebviewExchanges() : device_(context_) {
    Socket host(context_);
    asio::local::connect_pair(host, device_);
    channel_.emplace(std::move(host));
  }

  template <typename T, typename Start>
  T run(Start start) {
    std::optional<T> out;
    asio::co_spawn(context_, start(&out), asio::detached);
    context_.run_for(std::chrono::seconds(20));
    context_.restart();
    EXPECT_TRUE(out.has_value()) << "the exchange did not finish";
    return out ? std::move(*out) : T(IosError{IosErrorKind::DeviceCommunication, "unfinished", {}});
  }

  IosResult<std::vector<InspectorPage>> listing(const std::string& application) {
    return run<IosResult<std::vector<InspectorPage>>>(
        [&](auto* out) { return listing_into(&*channel_, application, out); });
  }

  // The selector and argument of the next frame the host sent.
  WirMessage sent() {
    std::string length(4, '\0');
    asio::read(device_, asio::buffer(length));
    std::string body(decode_be32_length(length), '\0');
    asio::read(device_, asio::buffer(body));
    return decode_wir_body(body).value();
  }

  static std::size_t decode_be32_length(const std::string& bytes) {
    return (std::size_t{static_cast<unsigned char>(bytes[0])} << 24) |
           (std::size_t{static_cast<unsigned char>(bytes[1])} << 16) |
           (std::size_t{static_cast<unsigned char>(bytes[2])} << 8) | static_cast<unsigned char>(bytes[3]);
  }

  asio::io_context context_;
  Socket device_;
  std::optional<Channel> channel_;
};

TEST_F(WebviewExchanges, ASilentApplicationHasNoPagesAndItsLateListingGoesToNoOtherApplication) {
  auto silent = listing("PID:1");
  ASSERT_TRUE(silent.ok()) << ios_error_message(silent.error());
  EXPECT_TRUE(silent.value().empty());
  WirMessage request = sent();
  EXPECT_EQ(request.selector, "_rpc_forwardGetListing:");
  EXPECT_EQ(wir_debug_dump(request),
            "<- _rpc_forwardGetListing:\n"
            "     WIRConnectionIdentifierKey = String(\"CONN\")\n"
            "     WIRApplicationIdentifierKey = String(\"PID:1\")\n");

  // The first application's answer arrives after its wait ended, before the second one's own answer.
  asio::write(device_, asio::buffer(listing_frame("late page of PID:1", "PID:1")));
  asio::write(device_, asio::buffer(listing_frame("page of PID:2", "PID:2")));
  auto next = listing("PID:2");
  ASSERT_TRUE(next.ok()) << ios_error_message(next.error());
  ASSERT_EQ(next.value().size(), 1u);
  EXPECT_EQ(next.value()[0].app_id, "PID:2");
  EXPECT_EQ(next.value()[0].title, "page of PID:2");
  EXPECT_EQ(sent().selector, "_rpc_forwardGetListing:");

  // A late answer alone leaves the asking application without pages, as silence does.
  asio::write(device_, asio::buffer(listing_frame("late page of PID:2", "PID:2")));
  auto third = listing("PID:3");
  ASSERT_TRUE(third.ok()) << ios_error_message(third.error());
  EXPECT_TRUE(third.value().empty());
  EXPECT_EQ(sent().selector, "_rpc_forwardGetListing:");

  // A listing that names no application can only be the one asked for.
  asio::write(device_, asio::buffer(listing_frame("unnamed page", std::nullopt)));
  auto unnamed = listing("PID:4");
  ASSERT_TRUE(unnamed.ok()) << ios_error_message(unnamed.error());
  ASSERT_EQ(unnamed.value().size(), 1u);
  EXPECT_EQ(unnamed.value()[0].app_id, "PID:4");
  EXPECT_EQ(unnamed.value()[0].title, "unnamed page");
}

TEST_F(WebviewExchanges, ASilentApplicationListFailsButABrokenListingIsAFailureToo) {
  auto apps =
      run<IosResult<std::vector<WebviewApp>>>([&](auto* out) { return applications_into(&*channel_, out); });
  ASSERT_FALSE(apps.ok());
  EXPECT_EQ(ios_error_message(apps.error()), "the device stopped responding on the Web Inspector connection");
  EXPECT_EQ(sent().selector, "_rpc_getConnectedApplications:");

  // Only the wait running out is forgiven in a listing.
  asio::write(device_, asio::buffer(encode_length_prefixed("not a property list")));
  auto broken = listing("PID:1");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(ios_error_message(broken.error()).rfind("unexpected Web Inspector message: ", 0), 0u)
      << ios_error_message(broken.error());
}

}  // namespace
}  // namespace tessavo::ios::webinspector
