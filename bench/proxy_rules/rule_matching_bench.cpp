// Rule matching per request with a vendor-sized rule list (50 rules): target under 5 us.
#include <benchmark/benchmark.h>

#include "proxy/compiled_config.hpp"

namespace tessavo::proxy {
namespace {

// Fifty rules shaped like the vendor registry's: host lists, path and query conditions, methods,
// case-insensitive expressions and one block rule.
std::vector<Rule> fifty_rules() {
  std::vector<Rule> rules;
  for (std::uint32_t i = 0; i < 50; ++i) {
    Rule rule;
    rule.id = i;
    rule.priority = 1 + i % 7;
    const std::string domain = "vendor" + std::to_string(i) + ".example";
    switch (i % 5) {
      case 0:
        rule.match.hosts =
            std::vector<Pattern>{{PatternOp::endsWith, domain}, {PatternOp::equals, "collect." + domain}};
        rule.match.methods = std::vector<std::string>{"POST"};
        break;
      case 1:
        rule.match.hosts = std::vector<Pattern>{{PatternOp::regexCi, "^(www\\.)?" + domain + "$"}};
        rule.match.path =
            std::vector<Pattern>{{PatternOp::startsWith, "/collect"}, {PatternOp::doesNotContain, "debug"}};
        break;
      case 2:
        rule.match.hosts = std::vector<Pattern>{{PatternOp::contains, domain}};
        rule.match.query = std::vector<QueryMatch>{{"tid", true, Pattern{PatternOp::regex, "^G-[A-Z0-9]+$"}},
                                                   {"debug", false, std::nullopt}};
        break;
      case 3:
        rule.match.path =
            std::vector<Pattern>{{PatternOp::regex, "^/v[0-9]+/" + std::to_string(i) + "/events"}};
        rule.match.methods = std::vector<std::string>{"POST", "PUT"};
        break;
      case 4:
        rule.match.hosts = std::vector<Pattern>{{PatternOp::equals, domain}};
        rule.match.query = std::vector<QueryMatch>{{"e", true, Pattern{PatternOp::regexCi, "^(page|event)"}}};
        if (i == 49) rule.action.type = ActionType::block;
        break;
    }
    rule.action.vendor = "vendor" + std::to_string(i);
    rules.push_back(std::move(rule));
  }
  return rules;
}

struct Request {
  const char* url;
  const char* host;
  const char* method;
};

const Request kRequests[] = {
    {"https://www.vendor21.example/collect?v=2&tid=G-ABC123&cid=555.666&en=page_view&dl=https%3A%2F%2Fshop",
     "www.vendor21.example:443", "POST"},
    {"https://vendor12.example/g/collect?v=2&tid=G-XYZ789&_p=1234&sr=1080x1920&ul=en-us", "vendor12.example",
     "GET"},
    {"https://api.unrelated.org/v1/feed?page=3&lang=en#top", "API.Unrelated.org:443", "GET"},
    {"https://cdn.images.net/img/banner.png", "cdn.images.net", "GET"},
};

void BM_FindMatchingRule50(benchmark::State& state) {
  const RuleSet rules(fifty_rules());
  std::size_t matched = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const Request& request = kRequests[i++ % std::size(kRequests)];
    const Rule* winner = rules.find_matching_rule(request.url, request.host, request.method);
    matched += winner != nullptr;
    benchmark::DoNotOptimize(winner);
  }
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_FindMatchingRule50);

void BM_PlanIntercepts50(benchmark::State& state) {
  ProxyConfig config;
  config.rules = fifty_rules();
  for (auto& rule : config.rules) {
    if (!rule.match.hosts) rule.match.hosts = std::vector<Pattern>{{PatternOp::equals, "x.example"}};
  }
  const InterceptionPlan plan = build_interception_plan(config);
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(plan_intercepts(plan, kRequests[i++ % std::size(kRequests)].host));
}
BENCHMARK(BM_PlanIntercepts50);

// Loading a configuration compiles every expression once.
void BM_CompileConfig50(benchmark::State& state) {
  ProxyConfig config;
  config.rules = fifty_rules();
  for (auto _ : state) benchmark::DoNotOptimize(compile_config(config));
}
BENCHMARK(BM_CompileConfig50);

}  // namespace
}  // namespace tessavo::proxy

BENCHMARK_MAIN();
