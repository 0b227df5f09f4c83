#include "src/commands/ios_commands.hpp"

#include "ios/config_profiles.hpp"
#include "ios/device_listing.hpp"
#include "ios/installed_apps.hpp"
#include "ios/provisioning_profiles.hpp"
#include "ios/service_status.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;

namespace {

template <typename T>
CommandResult list_answer(const ios::IosResult<std::vector<T>>& result) {
  if (!result.ok()) return make_error(ios::ios_error_message(result.error()));
  return ios::to_json_array(result.value());
}

asio::awaitable<CommandResult> ios_status(ios::DeviceClientOptions options) {
  co_return ios::to_json(ios::ios_status_for(co_await ios::usbmuxd_reachable(options)));
}

asio::awaitable<CommandResult> ios_list_devices(ios::DeviceClientOptions options) {
  co_return list_answer(co_await ios::list_devices(options));
}

asio::awaitable<CommandResult> ios_list_apps(std::optional<std::string> udid,
                                             ios::DeviceClientOptions options) {
  co_return list_answer(co_await ios::list_apps(std::move(udid), options));
}

asio::awaitable<CommandResult> ios_list_profiles(std::optional<std::string> udid,
                                                 ios::DeviceClientOptions options) {
  co_return list_answer(co_await ios::list_provisioning_profiles(std::move(udid), options));
}

asio::awaitable<CommandResult> ios_list_config_profiles(std::optional<std::string> udid,
                                                        ios::DeviceClientOptions options) {
  co_return list_answer(co_await ios::list_config_profiles(std::move(udid), options));
}

}  // namespace

void add_ios_commands(app::CommandTable& table, ios::DeviceClientOptions options) {
  // The arguments are read before the body runs: a bad `udid` is the command layer's error.
  table.add_task("ios_status", [options](CommandArgs, CallContext) { return ios_status(options); });
  table.add_task("ios_list_devices",
                 [options](CommandArgs, CallContext) { return ios_list_devices(options); });
  table.add_task("ios_list_apps", [options](CommandArgs args, CallContext) {
    return ios_list_apps(args.optional_text("udid"), options);
  });
  table.add_task("ios_list_profiles", [options](CommandArgs args, CallContext) {
    return ios_list_profiles(args.optional_text("udid"), options);
  });
  table.add_task("ios_list_config_profiles", [options](CommandArgs args, CallContext) {
    return ios_list_config_profiles(args.optional_text("udid"), options);
  });
}

}  // namespace tessavo::commands
