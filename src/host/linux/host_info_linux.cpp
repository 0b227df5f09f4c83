#include "src/host/host_info.hpp"
#include "src/host/linux/adapters.hpp"
#include "src/host/linux/machine_id.hpp"
#include "src/host/online_check.hpp"

namespace tessavo::host {
namespace {

class LinuxHostInfo final : public HostInfo {
 public:
  Result<std::string> machine_id() override {
    return linux_impl::machine_id_from({"/etc/machine-id", "/var/lib/dbus/machine-id"});
  }
  bool online_status() override { return check_online(default_probes()); }
  std::vector<NetworkInterface> network_interfaces() override {
    return linux_impl::list_network_interfaces();
  }
};

}  // namespace

std::unique_ptr<HostInfo> make_platform_host_info() {
  return std::make_unique<LinuxHostInfo>();
}

}  // namespace tessavo::host
