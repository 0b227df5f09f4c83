#pragma once
// The firewall commands' answers, behind one interface so each platform has its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessavo::host {

struct FirewallAppStatus {
  bool is_allowed = false;
  std::string app_path;              // the executable's path, or "Port {}" for a port
  std::optional<std::string> error;  // null except when the executable's path is unknown
};

Json to_json(const FirewallAppStatus& status);

// "Port 7777": what the port commands answer as `app_path`.
std::string port_label(std::uint16_t port);

class Firewall {
 public:
  virtual ~Firewall() = default;
  // The current profile's firewall is on.
  virtual Result<bool> is_enabled() = 0;
  // Queries never fail: a firewall that cannot be asked allows nothing.
  virtual FirewallAppStatus check_app() = 0;
  virtual FirewallAppStatus check_port(std::uint16_t port) = 0;
  virtual Result<FirewallAppStatus> add_rule_for_app() = 0;
  virtual Result<FirewallAppStatus> add_rule_for_port(std::uint16_t port) = 0;
};

// The firewall of the platform the program was built for.
std::unique_ptr<Firewall> make_platform_firewall();

}  // namespace tessavo::host
