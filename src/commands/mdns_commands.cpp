#include "src/commands/mdns_commands.hpp"

#include "android/mdns/discovery.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;
namespace mdns = android::mdns;

namespace {

// Answers once the discovery runs; a discovery that cannot start rejects, so the front end does not
// wait for a device that can never be reported.
asio::awaitable<CommandResult> discover_network_devices(mdns::DaemonOptions options, CallContext context) {
  auto started = mdns::start_discovery(context.events, context.event_source, options);
  if (!started.ok()) co_return make_error("Failed to start network discovery: " + started.error());
  co_return Json(nullptr);
}

}  // namespace

void add_mdns_commands(app::CommandTable& table, MdnsCommandOptions options) {
  table.add_task("discover_network_devices", [daemon = options.daemon](CommandArgs, CallContext context) {
    return discover_network_devices(daemon, std::move(context));
  });
  table.add_inline("stop_discovery", [](const CommandArgs&, const CallContext& context) -> CommandResult {
    if (context.events) {
      try {
        context.events->emit(mdns::kStopEvent, nullptr);
      } catch (...) {
        // Whether the event went out does not change the answer.
      }
    }
    return Json(nullptr);
  });
}

}  // namespace tessavo::commands
