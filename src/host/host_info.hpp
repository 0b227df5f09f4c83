#pragma once
// What the host-information commands ask of the operating system, behind one interface so each
// platform has its own implementation.
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "src/host/network_interface.hpp"

namespace tessavo::host {

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  // A stable identifier of this installation, formatted as a GUID.
  virtual Result<std::string> machine_id() = 0;
  // Whether the internet answers; never fails.
  virtual bool online_status() = 0;
  // The adapters with their addresses; empty when they cannot be read.
  virtual std::vector<NetworkInterface> network_interfaces() = 0;
};

// The implementation for the platform the program was built for.
std::unique_ptr<HostInfo> make_platform_host_info();

}  // namespace tessavo::host
