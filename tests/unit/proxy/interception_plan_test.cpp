#include <gtest/gtest.h>

#include "proxy/compiled_config.hpp"
#include "proxy/interception_plan.hpp"

namespace tessavo::proxy {
namespace {

Rule rule_with_hosts(std::optional<std::vector<Pattern>> hosts, bool enabled = true,
                     ActionType type = ActionType::trigger) {
  Rule rule;
  rule.enabled = enabled;
  rule.match.hosts = std::move(hosts);
  rule.action.type = type;
  return rule;
}

ProxyConfig config_with(std::vector<Rule> rules, bool safe_mode = true, bool bypass = false) {
  ProxyConfig config;
  config.rules = std::move(rules);
  config.safe_mode = safe_mode;
  config.bypass = bypass;
  return config;
}

const std::vector<Pattern> kFirebaseHosts{{PatternOp::endsWith, "app-measurement.com"}};

TEST(BuildInterceptionPlan, CollectsEnabledHostListsInOrder) {
  const std::vector<Pattern> second{{PatternOp::equals, "b.io"}};
  const auto plan = build_interception_plan(config_with({
      rule_with_hosts(kFirebaseHosts), rule_with_hosts(std::nullopt, false),  // disabled, no hosts: no effect
      rule_with_hosts(std::vector<Pattern>{{PatternOp::equals, "c.io"}}, false),  // disabled: left out
      rule_with_hosts(second, true, ActionType::block),  // a block rule's hosts count too
  }));
  ASSERT_EQ(plan.host_patterns.size(), 2u);
  EXPECT_EQ(plan.host_patterns[0].at(0).pattern(), kFirebaseHosts[0]);
  EXPECT_EQ(plan.host_patterns[1].at(0).pattern(), second[0]);
  EXPECT_FALSE(plan.has_unscoped_rule);
  EXPECT_TRUE(plan.safe_mode);
  EXPECT_FALSE(plan.bypass);
}

TEST(PlanIntercepts, SwitchesAndHostLists) {
  struct Case {
    const char* name;
    ProxyConfig config;
    const char* host;
    bool intercepted;
  };
  const Case cases[] = {
      {"no rules, safe mode", config_with({}), "example.com:443", false},
      {"no rules, safe mode off", config_with({}, false), "example.com:443", true},
      {"named host", config_with({rule_with_hosts(kFirebaseHosts)}), "app-measurement.com:443", true},
      {"named host in capitals", config_with({rule_with_hosts(kFirebaseHosts)}), "APP-Measurement.COM:443",
       true},
      {"unnamed host", config_with({rule_with_hosts(kFirebaseHosts)}), "example.com:443", false},
      {"empty host list accepts all", config_with({rule_with_hosts(std::vector<Pattern>{})}), "x.org:443",
       true},
      {"rule without hosts", config_with({rule_with_hosts(kFirebaseHosts), rule_with_hosts(std::nullopt)}),
       "x.org:443", true},
      {"disabled rule without hosts", config_with({rule_with_hosts(std::nullopt, false)}), "x.org:443",
       false},
      {"block rule hosts intercepted",
       config_with({rule_with_hosts(kFirebaseHosts, true, ActionType::block)}), "app-measurement.com:443",
       true},
      {"negative-only entry",
       config_with({rule_with_hosts(std::vector<Pattern>{{PatternOp::doesNotContain, "bank"}})}),
       "shop.io:443", true},
      {"negative-only entry rules out",
       config_with({rule_with_hosts(std::vector<Pattern>{{PatternOp::doesNotContain, "bank"}})}),
       "mybank.io:443", false},
      {"bypass beats safe mode", config_with({rule_with_hosts(std::nullopt)}, true, true), "x.org:443",
       false},
      {"bypass without safe mode", config_with({}, false, true), "x.org:443", false},
      {"bracketed IPv6", config_with({rule_with_hosts(std::vector<Pattern>{{PatternOp::equals, "::1"}})}),
       "[::1]:443", true},
      {"bare IPv6", config_with({rule_with_hosts(std::vector<Pattern>{{PatternOp::equals, "::1"}})}), "::1",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plan_intercepts(build_interception_plan(c.config), c.host), c.intercepted) << c.name;
  }
}

TEST(CompileConfig, RulesAndPlanComeFromTheSameConfiguration) {
  Rule rule = rule_with_hosts(kFirebaseHosts);
  rule.action.vendor = "firebase";
  const auto compiled = compile_config(config_with({rule}));
  EXPECT_EQ(compiled->config.rules.at(0), rule);
  EXPECT_TRUE(plan_intercepts(compiled->plan, "app-measurement.com:443"));
  const Rule* winner =
      compiled->rules.find_matching_rule("https://app-measurement.com/a", "app-measurement.com", "POST");
  ASSERT_NE(winner, nullptr);
  EXPECT_EQ(winner->action.vendor, "firebase");
}

}  // namespace
}  // namespace tessavo::proxy
