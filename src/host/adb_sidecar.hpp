#pragma once
// Where the adb the program runs lives. The front end names it "binaries/sidecar/adb"; on Linux that
// is, in this order: binaries/sidecar/adb beside the executable, adb beside the executable, then the
// first adb on PATH (Debian's /usr/bin/adb).
#include <filesystem>
#include <optional>
#include <vector>

namespace tessavo::host {

// The places beside the executable, in the order they are tried.
std::vector<std::filesystem::path> sidecar_adb_places(const std::filesystem::path& executable_dir);

// The first of those places, else the first PATH entry, that holds an executable adb.
std::optional<std::filesystem::path> find_sidecar_adb(const std::filesystem::path& executable_dir);

}  // namespace tessavo::host
