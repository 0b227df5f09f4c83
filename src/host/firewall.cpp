#include "src/host/firewall.hpp"

namespace tessavo::host {

Json to_json(const FirewallAppStatus& status) {
  Json j = Json::object();
  j["is_allowed"] = status.is_allowed;
  j["app_path"] = status.app_path;
  j["error"] = optional_json(status.error);
  return j;
}

std::string port_label(std::uint16_t port) {
  return "Port " + std::to_string(port);
}

}  // namespace tessavo::host
