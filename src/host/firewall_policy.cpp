#include "src/host/firewall_policy.hpp"

#include "common/utf8.hpp"

namespace tessavo::host {

bool is_inbound_allow_rule(FirewallRule& rule) {
  auto enabled = rule.enabled();
  auto direction = rule.direction();
  auto action = rule.action();
  return enabled && enabled.value() && direction && direction.value() == fw::kDirectionInbound && action &&
         action.value() == fw::kActionAllow;
}

std::string path_file_name(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name == "..") return {};
  // "C:" alone names a drive, not a file.
  if (slash == std::string::npos && name.size() == 2 && name[1] == ':') return {};
  return name;
}

std::vector<std::string> app_rule_removal_list(const std::string& exe_path) {
  std::vector<std::string> names = {
      std::string(kAppRuleName),  "Tessavo for Apps",       "Tessavo for Apps - Outbound",
      "Tessavo for Apps - Block", "tessavo-for-apps.exe",   "Tessavo",
      "Block Tessavo for Apps",   "Allow Tessavo for Apps",
  };
  std::string file = path_file_name(exe_path);
  // A replacement character stands for a name that was not valid Unicode: no rule can carry it.
  if (!file.empty() && file.find("\xEF\xBF\xBD") == std::string::npos) {
    names.push_back(file);
    names.push_back("Block " + file);
    names.push_back("Allow " + file);
  }
  return names;
}

bool local_ports_allow(const std::string& local_ports, std::uint16_t port) {
  if (local_ports == "*") return true;
  const std::string key = std::to_string(port);
  std::size_t start = 0;
  while (start <= local_ports.size()) {
    std::size_t comma = local_ports.find(',', start);
    std::size_t end = comma == std::string::npos ? local_ports.size() : comma;
    if (trim_unicode_whitespace(local_ports.substr(start, end - start)) == key) return true;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return false;
}

namespace {

Status create_rule_with(FirewallRules& rules, const std::string& name, const std::string& description,
                        std::unique_ptr<FirewallRule>& out) {
  auto created = rules.create_rule();
  if (!created) return make_error("Failed to create firewall rule: " + created.error());
  auto rule = std::move(created).value();
  auto step = [](Status status, const char* what) -> Status {
    if (!status) return make_error(std::string(what) + ": " + status.error());
    return ok_status();
  };
  if (auto s = step(rule->set_name(name), "Failed to set rule name"); !s) return s;
  rule->set_description(description);  // a rule without its description still works
  if (auto s = step(rule->set_protocol(fw::kProtocolTcp), "Failed to set protocol"); !s) return s;
  if (auto s = step(rule->set_direction(fw::kDirectionInbound), "Failed to set direction"); !s) return s;
  if (auto s = step(rule->set_enabled(true), "Failed to enable rule"); !s) return s;
  if (auto s = step(rule->set_action(fw::kActionAllow), "Failed to set action"); !s) return s;
  if (auto s = step(rule->set_profiles(fw::kAllProfiles), "Failed to set profiles"); !s) return s;
  out = std::move(rule);
  return ok_status();
}

class PolicyFirewall final : public Firewall {
 public:
  PolicyFirewall(std::shared_ptr<FirewallPolicy> policy, ExecutablePathSource path, LowerCase lower)
      : policy_(std::move(policy)), path_(std::move(path)), lower_(std::move(lower)) {}

  Result<bool> is_enabled() override { return policy_->firewall_enabled(); }

  FirewallAppStatus check_app() override {
    auto path = path_();
    if (!path) return {false, "", "Failed to get executable path: " + path.error()};
    const std::string& app_path = path.value();
    if (exceptions_blocked()) return {false, app_path, std::nullopt};
    const std::string wanted = lower_(app_path);
    bool allowed = any_rule([&](FirewallRule& rule) {
      if (!is_inbound_allow_rule(rule)) return false;
      auto name = rule.application_name();
      return name && !name.value().empty() && lower_(name.value()) == wanted;
    });
    return {allowed, app_path, std::nullopt};
  }

  FirewallAppStatus check_port(std::uint16_t port) override {
    if (exceptions_blocked()) return {false, port_label(port), std::nullopt};
    bool allowed = any_rule([&](FirewallRule& rule) {
      if (!is_inbound_allow_rule(rule)) return false;
      auto application = rule.application_name();
      if (application && !application.value().empty()) return false;  // a program's rule, not a port's
      auto ports = rule.local_ports();
      return ports && local_ports_allow(ports.value(), port);
    });
    return {allowed, port_label(port), std::nullopt};
  }

  Result<FirewallAppStatus> add_rule_for_app() override {
    auto path = path_();
    if (!path) return make_error("Failed to get executable path: " + path.error());
    auto rules = policy_->rules();
    if (!rules) return make_error(rules.error());
    const auto removals = app_rule_removal_list(path.value());
    // Three passes: the system removes one rule per call when several share a name.
    for (int pass = 0; pass < 3; ++pass) {
      for (const auto& name : removals) rules.value()->remove(name);
    }
    std::unique_ptr<FirewallRule> rule;
    if (auto s = create_rule_with(*rules.value(), std::string(kAppRuleName), std::string(kAppRuleDescription),
                                  rule);
        !s) {
      return make_error(s.error());
    }
    if (auto s = rule->set_application_name(path.value()); !s) {
      return make_error("Failed to set application name: " + s.error());
    }
    if (auto s = rules.value()->add(*rule); !s)
      return make_error("Failed to add firewall rule: " + s.error());
    return FirewallAppStatus{true, path.value(), std::nullopt};
  }

  Result<FirewallAppStatus> add_rule_for_port(std::uint16_t port) override {
    const std::string key = std::to_string(port);
    const std::string name = "Tessavo for Apps - Port " + key;
    auto rules = policy_->rules();
    if (!rules) return make_error(rules.error());
    rules.value()->remove(name);
    std::unique_ptr<FirewallRule> rule;
    if (auto s = create_rule_with(*rules.value(), name, "Allow inbound TCP connections on port " + key, rule);
        !s) {
      return make_error(s.error());
    }
    if (auto s = rule->set_local_ports(key); !s) return make_error("Failed to set local port: " + s.error());
    if (auto s = rules.value()->add(*rule); !s)
      return make_error("Failed to add port firewall rule: " + s.error());
    return FirewallAppStatus{true, port_label(port), std::nullopt};
  }

 private:
  // The profile forbids exceptions; a profile that cannot be asked does not.
  bool exceptions_blocked() {
    auto blocked = policy_->exceptions_not_allowed();
    return blocked && blocked.value();
  }

  // A collection that cannot be read or enumerated allows nothing.
  bool any_rule(const std::function<bool(FirewallRule&)>& counts) {
    auto rules = policy_->rules();
    if (!rules) return false;
    bool found = false;
    auto walked = rules.value()->for_each([&](FirewallRule& rule) {
      found = counts(rule);
      return found;
    });
    return walked && found;
  }

  std::shared_ptr<FirewallPolicy> policy_;
  ExecutablePathSource path_;
  LowerCase lower_;
};

}  // namespace

std::unique_ptr<Firewall> make_policy_firewall(std::shared_ptr<FirewallPolicy> policy,
                                               ExecutablePathSource path, LowerCase lower) {
  return std::make_unique<PolicyFirewall>(std::move(policy), std::move(path), std::move(lower));
}

}  // namespace tessavo::host
