#pragma once
// Which applications of a device show inspectable web views, and their pages: the two request-reply
// exchanges (also the opening steps of the bridge) and the whole listing over a fresh connection.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ios/ios_error.hpp"
#include "ios/webinspector/web_inspector_connection.hpp"
#include "ios/webinspector/webview_records.hpp"
#include "ios/webinspector/wir_channel.hpp"
#include "ios/webinspector/wir_vocabulary.hpp"

namespace tessavo::ios::webinspector {

// The applications the device reports, without pages. Every failure is returned, a silent device
// included.
template <typename Stream>
boost::asio::awaitable<IosResult<std::vector<WebviewApp>>> get_connected_applications(
    WirChannel<Stream>& channel, std::string connection_id,
    std::chrono::milliseconds frame_timeout = kWirFrameTimeout) {
  auto sent = co_await send_wir_message(channel, wir_selector::kGetConnectedApplications,
                                        get_connected_applications_argument(connection_id));
  if (!sent.ok()) co_return sent.error();
  auto reply =
      co_await receive_wir_message(channel, wir_selector::kReportConnectedApplicationList, frame_timeout);
  if (!reply.ok()) co_return reply.error();
  co_return applications_of_report(reply.value().get());
}

// The pages of one application. An application that does not answer in time has none: the wait
// ends without failing, and the connection stays usable for the next request. A listing that names
// another application answers an earlier request that ran out of time: it is dropped, as other
// messages are, and the wait goes on.
template <typename Stream>
boost::asio::awaitable<IosResult<std::vector<InspectorPage>>> forward_get_listing(
    WirChannel<Stream>& channel, std::string connection_id, std::string application_id,
    std::chrono::milliseconds frame_timeout = kWirFrameTimeout) {
  auto sent = co_await send_wir_message(channel, wir_selector::kForwardGetListing,
                                        forward_get_listing_argument(connection_id, application_id));
  if (!sent.ok()) co_return sent.error();
  for (;;) {
    auto reply = co_await receive_wir_message(channel, wir_selector::kApplicationSentListing, frame_timeout);
    if (!reply.ok()) {
      if (reply.error().kind == IosErrorKind::WebInspectorTimeout) co_return std::vector<InspectorPage>{};
      co_return reply.error();
    }
    auto pages = pages_of_listing(reply.value().get(), application_id);
    if (pages) co_return std::move(*pages);
  }
}

struct WebviewListingOptions {
  WebInspectorConnectOptions connect;
  std::chrono::milliseconds frame_timeout = kWirFrameTimeout;
};

// Connects, asks for the applications, then for each one's pages in order. The first failure ends
// the listing with its error; the connection and its tunnel go when it ends. Runs on the runtime
// that will own the connection (the tunnel thread's).
boost::asio::awaitable<IosResult<std::vector<WebviewApp>>> list_webview_apps(
    std::optional<std::string> udid, WebviewListingOptions options = {});

// The listing on a tunnel thread of its own, waited for here: call it from a blocking-pool task.
// Fails with the error's message text, or the tunnel thread's own failure text.
Result<std::vector<WebviewApp>> list_webview_apps_on_tunnel_thread(std::optional<std::string> udid,
                                                                   WebviewListingOptions options = {});

}  // namespace tessavo::ios::webinspector
