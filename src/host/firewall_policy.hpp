#pragma once
// The firewall commands' logic over the shape of the Windows Firewall COM policy: a current
// profile with two switches, and a rule collection that is enumerated, added to and removed from.
// The COM implementation lives in windows/; tests drive the logic with an in-memory policy.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "src/host/firewall.hpp"

namespace tessavo::host {

namespace fw {
inline constexpr long kProtocolTcp = 6;
inline constexpr long kDirectionInbound = 1;
inline constexpr long kActionAllow = 1;
inline constexpr long kAllProfiles = 0x7FFFFFFF;
}  // namespace fw

inline constexpr std::string_view kAppRuleName = "Tessavo for Apps - Inbound";
inline constexpr std::string_view kAppRuleDescription =
    "Allow Tessavo for Apps to accept incoming connections";

// One rule object. Every read and write can fail with the COM error text.
class FirewallRule {
 public:
  virtual ~FirewallRule() = default;
  virtual Result<bool> enabled() = 0;
  virtual Result<long> direction() = 0;
  virtual Result<long> action() = 0;
  virtual Result<std::string> application_name() = 0;
  virtual Result<std::string> local_ports() = 0;

  virtual Status set_name(const std::string& name) = 0;
  virtual Status set_description(const std::string& description) = 0;
  virtual Status set_protocol(long protocol) = 0;
  virtual Status set_direction(long direction) = 0;
  virtual Status set_enabled(bool enabled) = 0;
  virtual Status set_action(long action) = 0;
  virtual Status set_profiles(long profiles) = 0;
  virtual Status set_application_name(const std::string& path) = 0;
  virtual Status set_local_ports(const std::string& ports) = 0;
};

// The policy's rule collection, held for one command (on Windows it keeps COM initialised).
class FirewallRules {
 public:
  virtual ~FirewallRules() = default;
  // Visits each rule until `visit` answers true. Errors are those of getting the enumerator.
  virtual Status for_each(const std::function<bool(FirewallRule&)>& visit) = 0;
  virtual Status remove(const std::string& name) = 0;
  // A new, empty rule object, not yet in the collection.
  virtual Result<std::unique_ptr<FirewallRule>> create_rule() = 0;
  virtual Status add(FirewallRule& rule) = 0;
};

class FirewallPolicy {
 public:
  virtual ~FirewallPolicy() = default;
  virtual Result<bool> firewall_enabled() = 0;
  virtual Result<bool> exceptions_not_allowed() = 0;
  virtual Result<std::unique_ptr<FirewallRules>> rules() = 0;
};

// Supplies the running executable's path, or the system's text for the failure.
using ExecutablePathSource = std::function<Result<std::string>()>;
// Full Unicode lower-casing of UTF-8 text.
using LowerCase = std::function<std::string(const std::string&)>;

std::unique_ptr<Firewall> make_policy_firewall(std::shared_ptr<FirewallPolicy> policy,
                                               ExecutablePathSource path, LowerCase lower);

// Enabled, inbound and allowing; a failed read is a mismatch. All three are read in every case.
bool is_inbound_allow_rule(FirewallRule& rule);

// The rule names removed before the application rule is added, in order.
std::vector<std::string> app_rule_removal_list(const std::string& exe_path);

// "*" allows every port; otherwise a comma-separated piece, trimmed, equal to the port's decimal.
bool local_ports_allow(const std::string& local_ports, std::uint16_t port);

// The last component of a Windows or POSIX path; empty when the path ends in a separator.
std::string path_file_name(const std::string& path);

}  // namespace tessavo::host
