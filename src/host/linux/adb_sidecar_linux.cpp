#include <unistd.h>

#include <cstdlib>
#include <string>

#include "src/host/adb_sidecar.hpp"

namespace tessavo::host {
namespace fs = std::filesystem;

namespace {

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path, ec);
}

}  // namespace

std::vector<fs::path> sidecar_adb_places(const fs::path& executable_dir) {
  return {executable_dir / "binaries" / "sidecar" / "adb", executable_dir / "adb"};
}

std::optional<fs::path> find_sidecar_adb(const fs::path& executable_dir) {
  if (auto beside = first_present(sidecar_adb_places(executable_dir), is_executable_file)) return beside;
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      fs::path candidate = fs::path(folder) / "adb";
      if (is_executable_file(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::string adb_listing_program(const fs::path& executable_dir) {
  std::optional<fs::path> adb = find_sidecar_adb(executable_dir);
  return adb ? adb->string() : "adb";
}

Status verify_sidecar_adb(const fs::path& executable_dir) {
  if (find_sidecar_adb(executable_dir)) return ok_status();
  return sidecar_not_found(sidecar_adb_places(executable_dir).front().string());
}

}  // namespace tessavo::host
