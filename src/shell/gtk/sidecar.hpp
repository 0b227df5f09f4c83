#pragma once
// The adb sidecar at the program's exit.
#include <filesystem>

namespace tessavo::shell {

// The exit hook: `adb kill-server` (the server on its own port only, never a broad kill),
// bounded in time; every outcome ignored.
void stop_sidecar_server(const std::filesystem::path& executable_dir);

}  // namespace tessavo::shell
