#pragma once
// ios_webviews and ios_start_webinspector_proxy: the inspectable web views of an iOS device, and the
// bridge that carries a DevTools window to one of their pages. Tasks on the shared runtime; the device
// work itself runs on threads of its own.
#include <boost/asio/any_io_executor.hpp>

#include "ios/webinspector/web_inspector_bridge.hpp"
#include "ios/webinspector/webview_listing.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct IosWebInspectorCommandOptions {
  ios::webinspector::WebviewListingOptions listing;
  // Its allowed origins always include the bundled front end's.
  ios::webinspector::WebInspectorBridgeOptions bridge;
  // Where the listing's thread is waited for; null: the calling task's executor.
  boost::asio::any_io_executor blocking;
};

void add_ios_webinspector_commands(app::CommandTable& table, IosWebInspectorCommandOptions options = {});

}  // namespace tessavo::commands
