#pragma once
// The adb sidecar: the adb executable beside ours, else "adb" from PATH.
#include <filesystem>
#include <optional>

namespace tessavo::shell {

std::optional<std::filesystem::path> find_sidecar_adb(const std::filesystem::path& executable_dir);

// The exit hook: `adb kill-server` (the server on its own port only, never a broad kill),
// bounded in time; every outcome ignored.
void stop_sidecar_server(const std::filesystem::path& executable_dir);

}  // namespace tessavo::shell
