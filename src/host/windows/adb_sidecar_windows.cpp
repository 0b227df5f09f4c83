#include <system_error>

#include "src/host/adb_sidecar.hpp"
#include "src/host/windows/wide_text.hpp"

namespace tessavo::host {
namespace fs = std::filesystem;

namespace {

// Anything of that name: no check of kind, size or content.
bool present(const fs::path& place) {
  std::error_code ec;
  return fs::exists(place, ec);
}

std::string text_of(const fs::path& place) {
  return win::from_wide(place.native());
}

}  // namespace

std::vector<fs::path> sidecar_adb_places(const fs::path& executable_dir) {
  const fs::path sidecar = executable_dir / L"binaries" / L"sidecar";
  return {sidecar / L"adb-x86_64-pc-windows-msvc.exe", sidecar / L"adb-i686-pc-windows-msvc.exe",
          sidecar / L"adb-aarch64-pc-windows-msvc.exe", sidecar / L"adb.exe"};
}

std::string adb_listing_program(const fs::path& executable_dir) {
  std::optional<fs::path> adb = first_present(sidecar_adb_places(executable_dir), present);
  return adb ? text_of(*adb) : "adb";
}

Status verify_sidecar_adb(const fs::path& executable_dir) {
  const fs::path place = executable_dir / L"adb.exe";
  if (present(place)) return ok_status();
  return sidecar_not_found(text_of(place));
}

}  // namespace tessavo::host
