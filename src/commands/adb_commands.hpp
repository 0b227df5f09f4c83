#pragma once
// get_adb_devices and verify_sidecar_integrity: tasks on the shared runtime that look at the adb the
// program ships (or finds; see src/host/adb_sidecar.hpp).
#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>

#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct AdbCommandOptions {
  // The running executable's path; null: /proc/self/exe.
  std::function<Result<std::filesystem::path>()> executable_path;
  // Where adb is waited for, so that a slow adb holds no I/O thread; null: the calling task's executor.
  boost::asio::any_io_executor blocking;
};

void add_adb_commands(app::CommandTable& table, AdbCommandOptions options = {});

}  // namespace tessavo::commands
