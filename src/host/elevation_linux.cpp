#include <unistd.h>

#include "src/host/elevation.hpp"

namespace tessavo::host {
namespace {

// Linux has no consent prompt to relaunch through; root is what counts as elevated.
class LinuxElevation final : public Elevation {
 public:
  ElevationStatus check_elevated() override { return {::geteuid() == 0, "linux"}; }
  Status elevate_process() override { return make_error(std::string(kElevationUnsupported)); }
  Status restart_as_admin() override { return make_error(std::string(kElevationUnsupported)); }

  static constexpr std::string_view kElevationUnsupported =
      "Restarting as administrator is not supported on this platform";
};

}  // namespace

std::unique_ptr<Elevation> make_platform_elevation() {
  return std::make_unique<LinuxElevation>();
}

}  // namespace tessavo::host
