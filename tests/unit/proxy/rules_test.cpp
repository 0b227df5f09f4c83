#include <gtest/gtest.h>

#include "proxy/rules.hpp"

namespace tessavo::proxy {

void PrintTo(const QueryPair& pair, std::ostream* out) {
  *out << '{' << pair.name << '=' << pair.value << '}';
}

namespace {

Pattern P(PatternOp op, std::string value) {
  return Pattern{op, std::move(value)};
}

Rule trigger(std::uint32_t id, std::uint32_t priority, Match match) {
  Rule rule;
  rule.id = id;
  rule.priority = priority;
  rule.match = std::move(match);
  rule.action.vendor = "v" + std::to_string(id);
  return rule;
}

Match hosts(std::vector<Pattern> patterns) {
  Match m;
  m.hosts = std::move(patterns);
  return m;
}

std::optional<std::uint32_t> winner(const std::vector<Rule>& rules, std::string_view url,
                                    std::string_view host = "example.com", std::string_view method = "GET") {
  const RuleSet set(rules);
  const Rule* rule = set.find_matching_rule(url, host, method);
  return rule ? std::optional(rule->id) : std::nullopt;
}

TEST(PatternMatches, EachOperationAndItsNegation) {
  struct Case {
    PatternOp op;
    const char* value;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {PatternOp::equals, "abc", "abc", true},
      {PatternOp::equals, "abc", "ABC", false},
      {PatternOp::contains, "b", "abc", true},
      {PatternOp::contains, "", "abc", true},
      {PatternOp::contains, "x", "abc", false},
      {PatternOp::startsWith, "ab", "abc", true},
      {PatternOp::startsWith, "bc", "abc", false},
      {PatternOp::endsWith, "bc", "abc", true},
      {PatternOp::endsWith, "ab", "abc", false},
      {PatternOp::regex, "b.$", "abc", true},
      {PatternOp::regex, "B", "abc", false},
      {PatternOp::regex, "(", "(", false},        // does not compile: never matches
      {PatternOp::regex, "a(?=b)", "ab", false},  // look-around is outside the dialect
      {PatternOp::regexCi, "^API", "api.example.com", true},
      {PatternOp::regexCi, "^API", "x.api.example.com", false},
      {PatternOp::regexCi, "(", "(", false},
      {PatternOp::regex, "^\\p{Greek}+$", "αβγ", true},
  };
  for (const auto& c : cases) {
    const auto negation = static_cast<PatternOp>(static_cast<unsigned>(c.op) + 1);
    EXPECT_EQ(pattern_matches(P(c.op, c.value), c.text), c.expected)
        << pattern_op_name(c.op) << " " << c.value << " on " << c.text;
    EXPECT_EQ(pattern_matches(P(negation, c.value), c.text), !c.expected)
        << pattern_op_name(negation) << " " << c.value << " on " << c.text;
  }
}

TEST(HostPatternsMatch, PositivesNeedOneNegativesNeedAll) {
  using Op = PatternOp;
  struct Case {
    const char* name;
    std::vector<Pattern> patterns;
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"empty list accepts", {}, "anything", true},
      {"negatives only, none hit",
       {P(Op::doesNotContain, "ads"), P(Op::doesNotContain, "track")},
       "shop.io",
       true},
      {"negatives only, one hit",
       {P(Op::doesNotContain, "ads"), P(Op::doesNotContain, "track")},
       "ads.io",
       false},
      {"one of two positives", {P(Op::equals, "a.io"), P(Op::equals, "b.io")}, "b.io", true},
      {"no positive holds", {P(Op::equals, "a.io"), P(Op::equals, "b.io")}, "c.io", false},
      {"positive and negative hold",
       {P(Op::endsWith, ".io"), P(Op::doesNotStartWith, "cdn.")},
       "api.io",
       true},
      {"negative fails", {P(Op::endsWith, ".io"), P(Op::doesNotStartWith, "cdn.")}, "cdn.x.io", false},
      {"negative after failed positive", {P(Op::equals, "x"), P(Op::doesNotEqual, "y")}, "z", false},
      {"broken regex negation holds", {P(Op::doesNotMatchRegex, "(")}, "(", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host_patterns_match(c.patterns, c.text), c.expected) << c.name;
    EXPECT_EQ(host_patterns_match(compile_patterns(c.patterns), c.text), c.expected)
        << c.name << " (compiled)";
  }
}

TEST(HostKey, DropsPortAndLowerCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Example.COM:443", "example.com"},
      {"example.com", "example.com"},
      {"10.0.0.1:8080", "10.0.0.1"},
      {"[2001:DB8::1]:443", "2001:db8::1"},
      {"[::1]", "::1"},
      {"2001:DB8::1", "2001:db8::1"},
      {"[::1", "[::1"},
      {"ÉCOLE.fr", "école.fr"},
      {"\xff"
       "AB",
       "\xff"
       "ab"},  // bytes that are not UTF-8 stay as they are
  };
  for (const auto& [host, key] : cases) EXPECT_EQ(host_key(host), key) << host;
}

TEST(UrlPath, FromFirstSlashAfterSchemeToQueryOrFragment) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/a/b?x=1#y", "/a/b"}, {"https://example.com", "/"},
      {"https://example.com#frag", "/"},         {"/relative/Path?q", "/relative/Path"},
      {"example.com/a%20b#x", "/a%20b"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(url_path(url), path) << url;
}

TEST(ParseQueryPairs, DecodesLikeAFormAndKeepsBrokenEscapes) {
  struct Case {
    const char* url;
    std::vector<QueryPair> pairs;
  };
  const Case cases[] = {
      {"https://h/p", {}},
      {"https://h/p?", {}},
      {"https://h/p?q=a%20b+c%zz", {{"q", "a b c%zz"}}},
      {"https://h/p?q=%4", {{"q", "%4"}}},
      {"https://h/p?q=%", {{"q", "%"}}},
      {"https://h/p?a%3D1", {{"a=1", ""}}},
      {"https://h/p?a=1&&b&c=x=y#a=2", {{"a", "1"}, {"b", ""}, {"c", "x=y"}}},
      {"https://h/p?n=%C3%A9%ff", {{"n", "é\xEF\xBF\xBD"}}},
      {"https://h/p?%4a%4B=1", {{"JK", "1"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_query_pairs(c.url), c.pairs) << c.url;
}

TEST(FindMatchingRule, PriorityOrderAndBlocks) {
  const Match any;
  Rule block = trigger(9, 1, any);
  block.action.type = ActionType::block;
  Rule disabled_block = block;
  disabled_block.enabled = false;
  Rule disabled_trigger = trigger(8, 50, any);
  disabled_trigger.enabled = false;
  struct Case {
    const char* name;
    std::vector<Rule> rules;
    std::optional<std::uint32_t> expected;
  };
  const Case cases[] = {
      {"no rules", {}, std::nullopt},
      {"equal priority keeps the earlier", {trigger(1, 1, any), trigger(2, 1, any)}, 1},
      {"higher priority later wins", {trigger(1, 1, any), trigger(2, 5, any)}, 2},
      {"higher priority earlier stays", {trigger(1, 5, any), trigger(2, 1, any)}, 1},
      {"block beats priority 100", {trigger(1, 100, any), block}, std::nullopt},
      {"block first also beats", {block, trigger(1, 100, any)}, std::nullopt},
      {"disabled block has no effect", {disabled_block, trigger(1, 1, any)}, 1},
      {"disabled trigger never wins", {trigger(1, 1, any), disabled_trigger}, 1},
      {"priorities compare unsigned", {trigger(1, 1, any), trigger(2, 4294967295u, any)}, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(winner(c.rules, "https://example.com/"), c.expected) << c.name;
}

TEST(FindMatchingRule, ConditionsOnHostPathAndMethod) {
  Match capital_equals = hosts({P(PatternOp::equals, "Example.com")});
  Match host_equals = hosts({P(PatternOp::equals, "example.com")});
  Match path_a;
  path_a.path = std::vector<Pattern>{P(PatternOp::equals, "/a")};
  Match empty_path;
  empty_path.path = std::vector<Pattern>{};
  Match post;
  post.methods = std::vector<std::string>{"post"};
  Match no_methods;
  no_methods.methods = std::vector<std::string>{};
  Match empty_hosts = hosts({});
  Match not_tracking = hosts({P(PatternOp::doesNotContain, "track"), P(PatternOp::doesNotContain, "ads")});
  struct Case {
    const char* name;
    Match match;
    const char* url;
    const char* host;
    const char* method;
    bool expected;
  };
  const Case cases[] = {
      {"host with capitals and port", host_equals, "https://EXAMPLE.com/", "EXAMPLE.COM:443", "GET", true},
      {"capital in pattern never matches", capital_equals, "https://Example.com/", "Example.com", "GET",
       false},
      {"path equals", path_a, "https://example.com/a?x=/a", "example.com", "GET", true},
      {"path is case-sensitive", path_a, "https://example.com/A", "example.com", "GET", false},
      {"query is not part of path", path_a, "https://example.com/a/b?p=/a", "example.com", "GET", false},
      {"empty path list matches all", empty_path, "https://example.com/zzz", "example.com", "GET", true},
      {"methods ignore ASCII case", post, "https://example.com/", "example.com", "POST", true},
      {"other method fails", post, "https://example.com/", "example.com", "GET", false},
      {"empty methods matches nothing", no_methods, "https://example.com/", "example.com", "GET", false},
      {"empty hosts matches all", empty_hosts, "https://x.org/", "x.org", "GET", true},
      {"negative-only hosts, clean", not_tracking, "https://shop.io/", "shop.io", "GET", true},
      {"negative-only hosts, hit", not_tracking, "https://ads.shop.io/", "ads.shop.io", "GET", false},
  };
  for (const auto& c : cases) {
    const RuleSet set({trigger(1, 1, c.match)});
    EXPECT_EQ(set.find_matching_rule(c.url, c.host, c.method) != nullptr, c.expected) << c.name;
  }
}

TEST(FindMatchingRule, QueryConditions) {
  const auto with_query = [](std::vector<QueryMatch> query) {
    Match m;
    m.query = std::move(query);
    return m;
  };
  const QueryMatch a_is_2{"a", true, P(PatternOp::equals, "2")};
  const QueryMatch a_absent{"a", false, std::nullopt};
  const QueryMatch b_present{"b", true, std::nullopt};
  const QueryMatch q_spaces{"q", true, P(PatternOp::equals, "a b c%zz")};
  struct Case {
    const char* name;
    std::vector<QueryMatch> query;
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"later pair with that name", {a_is_2}, "https://h/?a=1&a=2", true},
      {"no pair accepts the value", {a_is_2}, "https://h/?a=1&a=3", false},
      {"present false with pair", {a_absent}, "https://h/?a=1&a=2", false},
      {"present false without query", {a_absent}, "https://h/", true},
      {"present true without query", {b_present}, "https://h/", false},
      {"name without value", {b_present}, "https://h/?b", true},
      {"names are case-sensitive", {b_present}, "https://h/?B=1", false},
      {"decoded value", {q_spaces}, "https://h/?q=a%20b+c%zz", true},
      {"all conditions must hold", {b_present, a_absent}, "https://h/?b=1&a=1", false},
      {"empty list holds", {}, "https://h/", true},
  };
  for (const auto& c : cases) {
    const RuleSet set({trigger(1, 1, with_query(c.query))});
    EXPECT_EQ(set.find_matching_rule(c.url, "h", "GET") != nullptr, c.expected) << c.name;
  }
}

TEST(LookupRuleDetection, ReadsTheWinnersAction) {
  Rule firebase = trigger(1, 2, hosts({P(PatternOp::endsWith, "app-measurement.com")}));
  firebase.action = Action{ActionType::trigger, "firebase", "batch", "firebase_analytics_request"};
  const RuleSet set({trigger(2, 1, Match{}), firebase});
  EXPECT_EQ(set.lookup_rule_detection("https://app-measurement.com/a", "app-measurement.com:443", "POST"),
            (RuleDetection{"firebase", "batch", "firebase_analytics_request"}));
  EXPECT_EQ(set.lookup_rule_detection("https://other.org/", "other.org", "GET"),
            (RuleDetection{"v2", std::nullopt, std::nullopt}));
  EXPECT_EQ(RuleSet().lookup_rule_detection("https://other.org/", "other.org", "GET"), std::nullopt);
}

}  // namespace
}  // namespace tessavo::proxy
