#include "src/commands/firewall_commands.hpp"

namespace tessavo::commands {
using app::CallContext;
using app::CommandArgs;
using app::CommandResult;

namespace {

CommandResult answer(const Result<host::FirewallAppStatus>& status) {
  if (!status) return make_error(status.error());
  return to_json(status.value());
}

}  // namespace

void add_firewall_commands(app::CommandTable& table, std::shared_ptr<host::Firewall> firewall) {
  table.add_inline("is_firewall_enabled",
                   [firewall](const CommandArgs&, const CallContext&) -> CommandResult {
                     auto enabled = firewall->is_enabled();
                     if (!enabled) return make_error(enabled.error());
                     return Json(enabled.value());
                   });
  table.add_inline("check_firewall_app_status",
                   [firewall](const CommandArgs&, const CallContext&) -> CommandResult {
                     return to_json(firewall->check_app());
                   });
  table.add_inline("check_port_firewall_status",
                   [firewall](const CommandArgs& args, const CallContext&) -> CommandResult {
                     return to_json(firewall->check_port(args.u16("port")));
                   });
  table.add_inline("add_firewall_rule_for_app",
                   [firewall](const CommandArgs&, const CallContext&) -> CommandResult {
                     return answer(firewall->add_rule_for_app());
                   });
  table.add_inline("add_firewall_rule_for_port",
                   [firewall](const CommandArgs& args, const CallContext&) -> CommandResult {
                     return answer(firewall->add_rule_for_port(args.u16("port")));
                   });
}

}  // namespace tessavo::commands
