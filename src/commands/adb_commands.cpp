#include "src/commands/adb_commands.hpp"

#include <cstring>

#include "android/adb/device_list.hpp"
#include "common/process.hpp"
#include "common/run_blocking.hpp"
#include "common/utf8.hpp"
#include "src/host/adb_sidecar.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

Result<fs::path> proc_self_exe() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ec.message());
  return exe;
}

struct AdbShared {
  AdbCommandOptions options;
};

// The devices adb lists; runs on the blocking pool.
CommandResult list_adb_devices(const fs::path& executable_path) {
  if (!executable_path.has_parent_path()) return make_error("Failed to get exe directory");
  RunOptions run_options;
  run_options.extra_env = {{"ADB_MDNS", "0"}};
  auto run = run_captured_or_error(host::adb_listing_program(executable_path.parent_path()),
                                   {"devices", "-l"}, run_options);
  if (!run.ok()) {
    return make_error("Failed to execute adb command: " + run.error() +
                      ". Make sure ADB is installed and in PATH.");
  }
  if (run.value().exit_code != 0) return make_error("ADB command failed: " + utf8_lossy(run.value().err));
  Json devices = Json::array();
  for (const auto& device : android::parse_adb_devices_output(utf8_lossy(run.value().out))) {
    devices.push_back(android::to_json(device));
  }
  return devices;
}

asio::awaitable<CommandResult> get_adb_devices(std::shared_ptr<AdbShared> shared) {
  auto executable = shared->options.executable_path ? shared->options.executable_path() : proc_self_exe();
  if (!executable.ok()) co_return make_error("Failed to get exe path: " + executable.error());
  // adb may take its time (it starts its server on first use); its wait belongs on the blocking pool.
  auto listing = [path = executable.value()] { return list_adb_devices(path); };
  CommandResult devices = co_await run_blocking(shared->options.blocking, std::move(listing));
  co_return devices;
}

asio::awaitable<CommandResult> verify_sidecar_integrity(std::shared_ptr<AdbShared> shared) {
  auto executable = shared->options.executable_path ? shared->options.executable_path() : proc_self_exe();
  if (!executable.ok()) co_return make_error(executable.error());
  if (!executable.value().has_parent_path()) co_return make_error("Failed to get executable directory");
  auto verified = host::verify_sidecar_adb(executable.value().parent_path());
  if (!verified.ok()) co_return make_error(verified.error());
  co_return Json("ok");
}

}  // namespace

void add_adb_commands(app::CommandTable& table, AdbCommandOptions options) {
  auto shared = std::make_shared<AdbShared>(AdbShared{std::move(options)});
  table.add_task("get_adb_devices", [shared](CommandArgs, CallContext) { return get_adb_devices(shared); });
  table.add_task("verify_sidecar_integrity",
                 [shared](CommandArgs, CallContext) { return verify_sidecar_integrity(shared); });
}

}  // namespace tessavo::commands
