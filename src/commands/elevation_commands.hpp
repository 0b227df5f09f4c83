#pragma once
#include <memory>

#include "src/app/dispatcher.hpp"
#include "src/host/elevation.hpp"

namespace tessavo::commands {

// check_elevated, elevate_process, restart_as_admin: all inline.
void add_elevation_commands(app::CommandTable& table, std::shared_ptr<host::Elevation> elevation);

}  // namespace tessavo::commands
