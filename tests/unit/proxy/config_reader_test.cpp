#include <gtest/gtest.h>

#include <limits>

#include "proxy/config.hpp"

namespace tessavo::proxy {
namespace {

Json parse(std::string_view text) {
  auto parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : Json();
}

ProxyConfig read_ok(std::string_view text) {
  auto config = read_proxy_config(parse(text));
  EXPECT_TRUE(config.ok()) << text << " -> " << (config.ok() ? "" : config.error());
  return config.ok() ? std::move(config).value() : ProxyConfig{};
}

TEST(ProxyConfigReader, FrontEndFormTakesEveryDefault) {
  const ProxyConfig config = read_ok(R"({"port":0,"host":"0.0.0.0"})");
  EXPECT_EQ(config.port, 0);
  EXPECT_EQ(config.host.to_string(), "0.0.0.0");
  EXPECT_EQ(config.ui_port, 7778);
  EXPECT_TRUE(config.rules.empty());
  EXPECT_EQ(config.connect_timeout_secs, 10u);
  EXPECT_EQ(config.request_timeout_secs, 30u);
  EXPECT_EQ(config.max_entries, 10000u);
  EXPECT_EQ(config.logging, LoggingConfig{});
  EXPECT_TRUE(config.safe_mode);
  EXPECT_FALSE(config.debug);
  EXPECT_FALSE(config.bypass);
  // The array form with the same two leading fields reads alike.
  ProxyConfig from_array = read_ok(R"([0,"127.0.0.1"])");
  EXPECT_EQ(from_array.host.to_string(), "127.0.0.1");
  from_array.host = config.host;
  EXPECT_EQ(from_array, config);
}

TEST(ProxyConfigReader, ReadsEveryMemberWritten) {
  const ProxyConfig config = read_ok(R"({
    "port": 8080, "host": "::", "ui_port": 1, "connect_timeout_secs": 3, "request_timeout_secs": 4,
    "max_entries": 5, "logging": {"headers": true, "raw_protobuf": true}, "safeMode": false, "debug": true,
    "bypass": true, "SafeMode": true, "extra": {"anything": [1, 2]},
    "rules": [{"id": 7, "priority": 9, "enabled": false, "notes": "n",
               "match": {"hosts": [{"op": "endsWith", "value": ".example"}], "path": null,
                         "methods": ["POST"],
                         "query": [{"name": "v", "present": false}, {"name": "w", "value": {"op": {"regexCi": null}, "value": "^a"}}]},
               "action": {"type": "block", "vendor": "x", "hitType": "page", "proto": "p"}}]
  })");
  EXPECT_EQ(config.port, 8080);
  EXPECT_TRUE(config.host.is_v6());
  EXPECT_EQ(config.ui_port, 1);
  EXPECT_EQ(config.connect_timeout_secs, 3u);
  EXPECT_EQ(config.request_timeout_secs, 4u);
  EXPECT_EQ(config.max_entries, 5u);
  EXPECT_EQ(config.logging, (LoggingConfig{true, false, false, true}));
  EXPECT_FALSE(config.safe_mode) << "a member differing only in letter case is skipped";
  EXPECT_TRUE(config.debug);
  EXPECT_TRUE(config.bypass);
  ASSERT_EQ(config.rules.size(), 1u);
  const Rule expected{7,
                      9,
                      false,
                      "n",
                      Match{std::vector<Pattern>{{PatternOp::endsWith, ".example"}}, std::nullopt,
                            std::vector<std::string>{"POST"},
                            std::vector<QueryMatch>{{"v", false, std::nullopt},
                                                    {"w", true, Pattern{PatternOp::regexCi, "^a"}}}},
                      Action{ActionType::block, "x", "page", "p"}};
  EXPECT_EQ(config.rules[0], expected);
}

TEST(ProxyConfigReader, ArrayFormsFillDefaultsUpToTheFirstFieldWithout) {
  const ProxyConfig config = read_ok(R"({"port": 1, "host": "10.0.0.1", "logging": [],
      "rules": [[3, 4, false, null, [null, null, null, [["q", true, ["equals", "1"]]]]],
                {"id": 5, "match": {}, "action": ["trigger", "v", null, null]}]})");
  ASSERT_EQ(config.rules.size(), 2u);
  const Rule& from_array = config.rules[0];
  EXPECT_EQ(from_array.id, 3u);
  EXPECT_EQ(from_array.priority, 4u);
  EXPECT_FALSE(from_array.enabled);
  EXPECT_FALSE(from_array.notes.has_value());
  EXPECT_EQ(from_array.action, Action{});
  ASSERT_TRUE(from_array.match.query.has_value());
  EXPECT_EQ(from_array.match.query->at(0), (QueryMatch{"q", true, Pattern{PatternOp::equals, "1"}}));
  EXPECT_EQ(config.rules[1].priority, 1u);
  EXPECT_TRUE(config.rules[1].enabled);
  EXPECT_EQ(config.rules[1].action.vendor, "v");
}

TEST(ProxyConfigReader, AcceptsNullForOptionalMembers) {
  const ProxyConfig config = read_ok(
      R"({"port":1,"host":"1.2.3.4","rules":[{"id":1,"notes":null,"match":{"hosts":null,"query":[{"name":"a"}]}}]})");
  ASSERT_EQ(config.rules.size(), 1u);
  EXPECT_FALSE(config.rules[0].notes.has_value());
  EXPECT_FALSE(config.rules[0].match.hosts.has_value());
  EXPECT_TRUE(config.rules[0].match.query->at(0).present) << "present defaults to true";
  EXPECT_EQ(config.rules[0].action, Action{});
}

struct ErrorCase {
  const char* name;
  const char* json;
  std::string error;
};

class ProxyConfigReaderErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(ProxyConfigReaderErrors, FailsWithTheDecoderText) {
  const auto result = read_proxy_config(parse(GetParam().json));
  ASSERT_FALSE(result.ok()) << GetParam().json;
  EXPECT_EQ(result.error(), GetParam().error);
}

#define RULE_WITH(member) R"({"port":0,"host":"::1","rules":[)" member "]}"
#define ONE_OP(op) RULE_WITH(R"({"id":1,"match":{"hosts":[{"op":)" op R"(,"value":"a"}]}})")

constexpr const char* kAllOps =
    "one of `equals`, `doesNotEqual`, `contains`, `doesNotContain`, `startsWith`, `doesNotStartWith`, "
    "`endsWith`, `doesNotEndWith`, `regex`, `doesNotMatchRegex`, `regexCi`, `doesNotMatchRegexCi`";

const ErrorCase kErrorCases[] = {
    {"empty_object", "{}", "missing field `port`"},
    {"only_port", R"({"port":0})", "missing field `host`"},
    {"host_name", R"({"port":0,"host":"localhost"})", "invalid IP address syntax"},
    {"host_with_scope", R"({"port":0,"host":"fe80::1%eth0"})", "invalid IP address syntax"},
    {"host_bracketed", R"({"port":0,"host":"[::1]"})", "invalid IP address syntax"},
    {"host_number", R"({"port":0,"host":127})", "invalid type: integer `127`, expected IP address"},
    {"port_too_big", R"({"port":65536,"host":"::"})", "invalid value: integer `65536`, expected u16"},
    {"port_negative", R"({"port":-1,"host":"::"})", "invalid value: integer `-1`, expected u16"},
    {"port_text", R"({"port":"80","host":"::"})", R"(invalid type: string "80", expected u16)"},
    {"port_bool", R"({"port":true,"host":"::"})", "invalid type: boolean `true`, expected u16"},
    {"ui_port_null", R"({"port":0,"host":"::","ui_port":null})", "invalid type: null, expected u16"},
    {"timeout_negative", R"({"port":0,"host":"::","connect_timeout_secs":-5})",
     "invalid value: integer `-5`, expected u64"},
    {"max_entries_float", R"({"port":0,"host":"::","max_entries":2.5})",
     "invalid type: floating point `2.5`, expected usize"},
    {"safe_mode_text", R"({"port":0,"host":"::","safeMode":"yes"})",
     R"(invalid type: string "yes", expected a boolean)"},
    {"rules_object", R"({"port":0,"host":"::","rules":{}})", "invalid type: map, expected a sequence"},
    {"config_text", R"("config")", R"(invalid type: string "config", expected struct ProxyConfig)"},
    {"logging_null", R"({"port":0,"host":"::","logging":null})",
     "invalid type: null, expected struct LoggingConfig"},
    {"config_array_short", "[0]", "invalid length 1, expected struct ProxyConfig with 11 elements"},
    {"config_array_long", R"([0,"::",1,[],1,1,1,[],true,false,false,null])",
     "invalid length 12, expected fewer elements in array"},
    {"first_failure_wins", R"({"host":"nope","port":"x"})", "invalid IP address syntax"},
    {"rule_id_text", RULE_WITH(R"({"id":"1","match":{}})"), R"(invalid type: string "1", expected u32)"},
    {"rule_id_float", RULE_WITH(R"({"id":1.5,"match":{}})"),
     "invalid type: floating point `1.5`, expected u32"},
    {"rule_id_too_big", RULE_WITH(R"({"id":4294967296,"match":{}})"),
     "invalid value: integer `4294967296`, expected u32"},
    {"rule_without_match", RULE_WITH(R"({"id":1})"), "missing field `match`"},
    {"rule_number", RULE_WITH("1"), "invalid type: integer `1`, expected struct Rule"},
    {"rule_array_four", RULE_WITH(R"([1,1,true,null])"),
     "invalid length 4, expected struct Rule with 6 elements"},
    {"match_array_short", RULE_WITH(R"({"id":1,"match":[null]})"),
     "invalid length 1, expected struct Match with 4 elements"},
    {"methods_number", RULE_WITH(R"({"id":1,"match":{"methods":[1]}})"),
     "invalid type: integer `1`, expected a string"},
    {"op_capitalised", ONE_OP(R"("Equals")"), std::string("unknown variant `Equals`, expected ") + kAllOps},
    {"op_number", ONE_OP("3"), "invalid type: integer `3`, expected string or map"},
    {"op_map_two_keys", ONE_OP(R"({"equals":null,"contains":null})"),
     "invalid value: map, expected map with a single key"},
    {"op_map_empty", ONE_OP("{}"), "invalid value: map, expected map with a single key"},
    {"op_map_value", ONE_OP(R"({"equals":1})"), "invalid type: integer `1`, expected unit variant"},
    {"pattern_without_value", RULE_WITH(R"({"id":1,"match":{"path":[{"op":"equals"}]}})"),
     "missing field `value`"},
    {"pattern_array_short", RULE_WITH(R"({"id":1,"match":{"path":[["equals"]]}})"),
     "invalid length 1, expected struct Pattern with 2 elements"},
    {"query_array_short", RULE_WITH(R"({"id":1,"match":{"query":[["a", true]]}})"),
     "invalid length 2, expected struct QueryMatch with 3 elements"},
    {"action_type_unknown", RULE_WITH(R"({"id":1,"match":{},"action":{"type":"drop"}})"),
     "unknown variant `drop`, expected `trigger` or `block`"},
    {"action_array_short", RULE_WITH(R"({"id":1,"match":{},"action":[]})"),
     "invalid length 1, expected struct Action with 4 elements"},
    {"action_vendor_number", RULE_WITH(R"({"id":1,"match":{},"action":{"vendor":5}})"),
     "invalid type: integer `5`, expected a string"},
};

INSTANTIATE_TEST_SUITE_P(Table, ProxyConfigReaderErrors, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProxyConfigTimeouts, HugeSecondCountsNeverExpireAtOnce) {
  ProxyConfig config;
  config.connect_timeout_secs = std::numeric_limits<std::uint64_t>::max();
  config.request_timeout_secs = (std::uint64_t{1} << 63) + 5;
  for (const auto timeout : {config.connect_timeout(), config.request_timeout()}) {
    EXPECT_EQ(timeout, kLongestTimeout);
    const auto now = std::chrono::steady_clock::now();
    EXPECT_GT(now + timeout, now) << "the deadline must lie in the future";
  }
  config.request_timeout_secs = 30;
  EXPECT_EQ(config.request_timeout(), std::chrono::seconds(30));
}

}  // namespace
}  // namespace tessavo::proxy
