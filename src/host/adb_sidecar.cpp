#include "src/host/adb_sidecar.hpp"

namespace tessavo::host {

std::optional<std::filesystem::path> first_present(
    const std::vector<std::filesystem::path>& places,
    const std::function<bool(const std::filesystem::path&)>& present) {
  for (const std::filesystem::path& place : places) {
    if (present(place)) return place;
  }
  return std::nullopt;
}

Error sidecar_not_found(const std::string& place) {
  return make_error("ADB sidecar binary not found at: " + place);
}

}  // namespace tessavo::host
