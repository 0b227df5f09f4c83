#include "src/host/host_info.hpp"
#include "src/host/online_check.hpp"
#include "src/host/windows/adapters.hpp"
#include "src/host/windows/machine_guid.hpp"

namespace tessavo::host {
namespace {

class WindowsHostInfo final : public HostInfo {
 public:
  Result<std::string> machine_id() override { return win::machine_guid(); }
  bool online_status() override { return check_online(default_probes()); }
  std::vector<NetworkInterface> network_interfaces() override { return win::list_network_interfaces(); }
};

}  // namespace

std::unique_ptr<HostInfo> make_platform_host_info() {
  return std::make_unique<WindowsHostInfo>();
}

}  // namespace tessavo::host
