#pragma once
// A configuration together with what is derived from it: the compiled rules and the interception
// plan. Built once when a configuration is accepted and swapped as one value, so no request sees a
// new configuration with an old plan.
#include <memory>

#include "proxy/config.hpp"
#include "proxy/interception_plan.hpp"
#include "proxy/rules.hpp"

namespace tessavo::proxy {

struct CompiledConfig {
  ProxyConfig config;
  RuleSet rules;
  InterceptionPlan plan;
};

std::shared_ptr<const CompiledConfig> compile_config(ProxyConfig config);

}  // namespace tessavo::proxy
