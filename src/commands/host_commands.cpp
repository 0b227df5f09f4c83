#include "src/commands/host_commands.hpp"

#include <mutex>

namespace tessavo::commands {
using app::CallContext;
using app::CommandArgs;
using app::CommandResult;

void add_host_commands(app::CommandTable& table, std::shared_ptr<host::HostInfo> host) {
  table.add_inline("get_machine_id", [host](const CommandArgs&, const CallContext&) -> CommandResult {
    auto id = host->machine_id();
    if (!id.ok()) return make_error(id.error());
    return Json(id.value());
  });
  table.add_inline("get_online_status", [host](const CommandArgs&, const CallContext&) -> CommandResult {
    return Json(host->online_status());
  });
  table.add_inline("get_network_interfaces", [host](const CommandArgs&, const CallContext&) -> CommandResult {
    Json list = Json::array();
    for (const auto& adapter : host->network_interfaces()) list.push_back(to_json(adapter));
    return list;
  });
  table.add_inline("get_app_start_time",
                   [](const CommandArgs& args, const CallContext& context) -> CommandResult {
                     auto start = app::required_state<app::AppStartTime>(args, context, "AppStartTime");
                     // A C++ mutex cannot be left poisoned by a failed holder, so "Failed to read app start
                     // time" has no path here.
                     std::lock_guard lock(start->mutex);
                     return Json(start->seconds);
                   });
  table.add_inline("get_debug_mode",
                   [](const CommandArgs& args, const CallContext& context) -> CommandResult {
                     return Json(app::required_state<app::DebugMode>(args, context, "DebugMode")->enabled);
                   });
  table.add_inline("hide_window_controls", [](const CommandArgs& args, const CallContext&) -> CommandResult {
    args.text("label");  // required, though nothing is done with it: the window has no system controls
    return Json(nullptr);
  });
}

}  // namespace tessavo::commands
