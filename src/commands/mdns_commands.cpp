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
asio::awaitable<CommandResult> discover_network_devices(mdns::DaemonOptions options,
                                                        std::optional<mdns::DnsName> wanted,
                                                        CallContext context) {
  auto started = mdns::start_discovery(context.events, context.event_source, options, std::move(wanted));
  if (!started.ok()) co_return make_error("Failed to start network discovery: " + started.error());
  co_return Json(nullptr);
}

}  // namespace

void add_mdns_commands(app::CommandTable& table, MdnsCommandOptions options) {
  // instanceName, when given, is the name the pairing QR code told the phone to announce.
  table.add_task("discover_network_devices",
                 [daemon = options.daemon](CommandArgs args, CallContext context) {
                   std::optional<mdns::DnsName> wanted;
                   if (auto instance = args.optional_text("instanceName")) {
                     auto name = mdns::pairing_service_name(*instance);
                     if (!name.ok()) args.fail("instanceName", name.error());
                     wanted = std::move(name).value();
                   }
                   return discover_network_devices(daemon, std::move(wanted), std::move(context));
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
