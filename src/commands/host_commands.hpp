#pragma once
#include <memory>

#include "src/app/dispatcher.hpp"
#include "src/host/host_info.hpp"

namespace tessavo::commands {

// get_machine_id, get_online_status, get_network_interfaces, get_app_start_time, get_debug_mode,
// hide_window_controls: all inline.
void add_host_commands(app::CommandTable& table, std::shared_ptr<host::HostInfo> host);

}  // namespace tessavo::commands
