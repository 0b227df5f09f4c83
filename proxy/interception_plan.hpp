#pragma once
// What the CONNECT decision needs of a configuration, prepared once per configuration.
#include <string_view>
#include <vector>

#include "proxy/config.hpp"
#include "proxy/rules.hpp"

namespace tessavo::proxy {

struct InterceptionPlan {
  // One entry per enabled rule that has a `hosts` condition (an empty list included), in rule order.
  std::vector<CompiledPatterns> host_patterns;
  bool bypass = false;
  bool safe_mode = true;
  // True when some enabled rule has no `hosts` condition.
  bool has_unscoped_rule = false;
};

InterceptionPlan build_interception_plan(const ProxyConfig& config);

// The plan's verdict for a CONNECT host (with or without port, any letter case); the setup and
// check hosts, which are always intercepted, are the caller's business.
bool plan_intercepts(const InterceptionPlan& plan, std::string_view connect_host);

}  // namespace tessavo::proxy
