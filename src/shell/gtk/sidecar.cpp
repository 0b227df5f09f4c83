#include "src/shell/gtk/sidecar.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "src/libs/common/process.hpp"

namespace tessavo::shell {
namespace fs = std::filesystem;

std::optional<fs::path> find_sidecar_adb(const fs::path& executable_dir) {
  fs::path beside = executable_dir / "adb";
  if (::access(beside.c_str(), X_OK) == 0 && fs::is_regular_file(beside)) return beside;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      fs::path candidate = fs::path(folder) / "adb";
      if (::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

void stop_sidecar_server(const fs::path& executable_dir) {
  std::optional<fs::path> adb = find_sidecar_adb(executable_dir);
  if (!adb) return;
  RunOptions options;
  options.timeout = std::chrono::seconds(5);
  options.extra_env = {{"ADB_MDNS", "0"}};
  run_captured(adb->string(), {"kill-server"}, options);
}

}  // namespace tessavo::shell
