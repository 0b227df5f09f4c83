#include "src/commands/elevation_commands.hpp"

namespace tessavo::commands {
using app::CallContext;
using app::CommandArgs;
using app::CommandResult;

namespace {

CommandResult answer(const Status& status) {
  if (!status) return make_error(status.error());
  return Json(nullptr);  // not reached on success: the process has ended
}

}  // namespace

void add_elevation_commands(app::CommandTable& table, std::shared_ptr<host::Elevation> elevation) {
  table.add_inline("check_elevated", [elevation](const CommandArgs&, const CallContext&) -> CommandResult {
    return to_json(elevation->check_elevated());
  });
  table.add_inline("elevate_process", [elevation](const CommandArgs&, const CallContext&) -> CommandResult {
    return answer(elevation->elevate_process());
  });
  table.add_inline("restart_as_admin", [elevation](const CommandArgs&, const CallContext&) -> CommandResult {
    return answer(elevation->restart_as_admin());
  });
}

}  // namespace tessavo::commands
