#pragma once
// ios_status, ios_list_devices, ios_list_apps, ios_list_profiles and ios_list_config_profiles: tasks on
// the shared runtime that reach the devices through the host's device multiplexer.
#include "ios/device_handle.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

void add_ios_commands(app::CommandTable& table, ios::DeviceClientOptions options = {});

}  // namespace tessavo::commands
