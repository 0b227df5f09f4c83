#include "proxy/interception_plan.hpp"

namespace tessavo::proxy {

InterceptionPlan build_interception_plan(const ProxyConfig& config) {
  InterceptionPlan plan;
  for (const auto& rule : config.rules) {
    if (!rule.enabled) continue;
    // Actions play no part: a block rule's hosts are intercepted so its requests can be recognised.
    if (rule.match.hosts) {
      plan.host_patterns.push_back(compile_patterns(*rule.match.hosts));
    } else {
      plan.has_unscoped_rule = true;
    }
  }
  plan.bypass = config.bypass;
  plan.safe_mode = config.safe_mode;
  return plan;
}

bool plan_intercepts(const InterceptionPlan& plan, std::string_view connect_host) {
  if (plan.bypass) return false;
  if (!plan.safe_mode || plan.has_unscoped_rule) return true;
  const std::string key = host_key(connect_host);
  for (const auto& patterns : plan.host_patterns) {
    if (host_patterns_match(patterns, key)) return true;
  }
  return false;
}

}  // namespace tessavo::proxy
