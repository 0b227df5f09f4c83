#include "proxy/compiled_config.hpp"

namespace tessavo::proxy {

std::shared_ptr<const CompiledConfig> compile_config(ProxyConfig config) {
  auto compiled = std::make_shared<CompiledConfig>();
  compiled->rules = RuleSet(config.rules);
  compiled->plan = build_interception_plan(config);
  compiled->config = std::move(config);
  return compiled;
}

}  // namespace tessavo::proxy
