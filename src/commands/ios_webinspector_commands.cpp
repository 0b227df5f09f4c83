#include "src/commands/ios_webinspector_commands.hpp"

#include <algorithm>
#include <memory>

#include "common/run_blocking.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;
namespace wi = ios::webinspector;

namespace {

using SharedOptions = std::shared_ptr<const IosWebInspectorCommandOptions>;

asio::awaitable<CommandResult> ios_webviews(std::optional<std::string> udid, SharedOptions options) {
  // The listing's thread is joined; that wait belongs on the blocking pool.
  auto listing = [udid = std::move(udid), options] {
    return wi::list_webview_apps_on_tunnel_thread(udid, options->listing);
  };
  auto apps = co_await run_blocking(options->blocking, std::move(listing));
  if (!apps.ok()) co_return make_error(apps.error());
  co_return wi::to_json(apps.value());
}

asio::awaitable<CommandResult> ios_start_webinspector_proxy(wi::WebInspectorTarget target,
                                                            SharedOptions options) {
  auto proxy = wi::start_web_inspector_proxy(std::move(target), options->bridge);
  if (!proxy.ok()) co_return make_error(proxy.error());
  co_return wi::to_json(proxy.value());
}

}  // namespace

void add_ios_webinspector_commands(app::CommandTable& table, IosWebInspectorCommandOptions options) {
  auto& origins = options.bridge.allowed_origins;
  const std::string bundled(devtools::kBundledFrontendOrigin);
  if (std::find(origins.begin(), origins.end(), bundled) == origins.end())
    origins.insert(origins.begin(), bundled);
  auto shared = std::make_shared<const IosWebInspectorCommandOptions>(std::move(options));
  // The arguments are read before the body runs, in this order: a bad one is the command layer's error.
  table.add_task("ios_webviews", [shared](CommandArgs args, CallContext) {
    return ios_webviews(args.optional_text("udid"), shared);
  });
  table.add_task("ios_start_webinspector_proxy", [shared](CommandArgs args, CallContext) {
    wi::WebInspectorTarget target;
    target.udid = args.optional_text("udid");
    target.app_id = args.text("appId");
    target.page_id = args.u32("pageId");
    return ios_start_webinspector_proxy(std::move(target), shared);
  });
}

}  // namespace tessavo::commands
