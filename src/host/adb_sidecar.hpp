#pragma once
// Where the adb the program runs lives; each platform has its own places (adb_sidecar_linux.cpp,
// adb_sidecar_windows.cpp). The front end names it "binaries/sidecar/adb".
// - Linux: binaries/sidecar/adb beside the executable, adb beside it, then the first adb on PATH
//   (Debian's /usr/bin/adb); the device listing and the sidecar check both use that lookup.
// - Windows: the device listing takes the first present of the sidecar folder's
//   adb-x86_64-pc-windows-msvc.exe, adb-i686-pc-windows-msvc.exe, adb-aarch64-pc-windows-msvc.exe and
//   adb.exe, else "adb" for the system's program search; the sidecar check looks for adb.exe in the
//   executable's folder alone. Anything of such a name counts as present.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo::host {

// The places beside the executable that the device listing tries, in order.
std::vector<std::filesystem::path> sidecar_adb_places(const std::filesystem::path& executable_dir);

// The program `get_adb_devices` runs: the adb found from the executable's folder, or the bare name
// "adb" left to the system's program search.
std::string adb_listing_program(const std::filesystem::path& executable_dir);

// `verify_sidecar_integrity`'s test: ok, or "ADB sidecar binary not found at: {place tested}".
Status verify_sidecar_adb(const std::filesystem::path& executable_dir);

// The first of `places` that `present` accepts.
std::optional<std::filesystem::path> first_present(
    const std::vector<std::filesystem::path>& places,
    const std::function<bool(const std::filesystem::path&)>& present);

// The sidecar check's failure for the place it tested, shown as text.
Error sidecar_not_found(const std::string& place);

#ifndef _WIN32
// The first place beside the executable, else the first PATH entry, that holds an executable adb: what
// the shell's sidecar runs and the exit hook stops.
std::optional<std::filesystem::path> find_sidecar_adb(const std::filesystem::path& executable_dir);
#endif

}  // namespace tessavo::host
