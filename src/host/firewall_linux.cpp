#include <limits.h>
#include <unistd.h>

#include "common/os_error.hpp"
#include "common/utf8.hpp"
#include "src/host/firewall.hpp"

namespace tessavo::host {
namespace {

Result<std::string> executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return make_error(last_os_error_text());
  return utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// There is no Windows Firewall here: nothing is allowed through it and no rule can be added.
class LinuxFirewall final : public Firewall {
 public:
  Result<bool> is_enabled() override { return false; }
  FirewallAppStatus check_app() override {
    auto path = executable_path();
    if (!path) return {false, "", "Failed to get executable path: " + path.error()};
    return {false, path.value(), std::nullopt};
  }
  FirewallAppStatus check_port(std::uint16_t port) override {
    return {false, port_label(port), std::nullopt};
  }
  Result<FirewallAppStatus> add_rule_for_app() override { return make_error(std::string(kUnsupported)); }
  Result<FirewallAppStatus> add_rule_for_port(std::uint16_t) override {
    return make_error(std::string(kUnsupported));
  }

  static constexpr std::string_view kUnsupported =
      "Windows Firewall rules are not supported on this platform";
};

}  // namespace

std::unique_ptr<Firewall> make_platform_firewall() {
  return std::make_unique<LinuxFirewall>();
}

}  // namespace tessavo::host
