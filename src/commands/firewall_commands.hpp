#pragma once
#include <memory>

#include "src/app/dispatcher.hpp"
#include "src/host/firewall.hpp"

namespace tessavo::commands {

// is_firewall_enabled, check_firewall_app_status, check_port_firewall_status,
// add_firewall_rule_for_app, add_firewall_rule_for_port: all inline.
void add_firewall_commands(app::CommandTable& table, std::shared_ptr<host::Firewall> firewall);

}  // namespace tessavo::commands
