#include "ios/webinspector/webview_listing.hpp"

#include <utility>

#include "ios/webinspector/tunnel_thread.hpp"

namespace tessavo::ios::webinspector {

namespace asio = boost::asio;

asio::awaitable<IosResult<std::vector<WebviewApp>>> list_webview_apps(std::optional<std::string> udid,
                                                                      WebviewListingOptions options) {
  auto connection = co_await connect_web_inspector(std::move(udid), options.connect);
  if (!connection.ok()) co_return connection.error();
  WebInspectorConnection& open = connection.value();
  auto apps = co_await get_connected_applications(open.stream, open.connection_id, options.frame_timeout);
  if (!apps.ok()) co_return apps.error();
  for (WebviewApp& app : apps.value()) {
    auto pages = co_await forward_get_listing(open.stream, open.connection_id, app.id, options.frame_timeout);
    if (!pages.ok()) co_return pages.error();
    app.pages = std::move(pages).value();
  }
  co_return std::move(apps).value();
}

namespace {

// On the tunnel thread: the error becomes its text there, so only plain values cross back.
asio::awaitable<Result<std::vector<WebviewApp>>> listing_as_text(std::optional<std::string> udid,
                                                                 WebviewListingOptions options) {
  auto apps = co_await list_webview_apps(std::move(udid), options);
  if (!apps.ok()) co_return make_error(ios_error_message(apps.error()));
  co_return std::move(apps).value();
}

}  // namespace

Result<std::vector<WebviewApp>> list_webview_apps_on_tunnel_thread(std::optional<std::string> udid,
                                                                   WebviewListingOptions options) {
  return run_on_tunnel_thread([udid = std::move(udid), options] { return listing_as_text(udid, options); });
}

}  // namespace tessavo::ios::webinspector
