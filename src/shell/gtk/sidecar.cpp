#include "src/shell/gtk/sidecar.hpp"

#include <chrono>

#include "common/process.hpp"
#include "src/host/adb_sidecar.hpp"

namespace tessavo::shell {
namespace fs = std::filesystem;

void stop_sidecar_server(const fs::path& executable_dir) {
  std::optional<fs::path> adb = host::find_sidecar_adb(executable_dir);
  if (!adb) return;
  RunOptions options;
  options.timeout = std::chrono::seconds(5);
  options.extra_env = {{"ADB_MDNS", "0"}};
  run_captured(adb->string(), {"kill-server"}, options);
}

}  // namespace tessavo::shell
