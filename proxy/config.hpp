#pragma once
// The proxy's whole input: listening address, capture rules, time limits, buffer size and switches.
// Read from the command argument `config` by a strict reader of our own (read_proxy_config), which
// accepts the object and the array form of every record and answers decoder-style error texts.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessavo::proxy {

// Declared order matters: an even value is a positive test, the odd value after it its negation.
enum class PatternOp : std::uint8_t {
  equals,
  doesNotEqual,
  contains,
  doesNotContain,
  startsWith,
  doesNotStartWith,
  endsWith,
  doesNotEndWith,
  regex,
  doesNotMatchRegex,
  regexCi,
  doesNotMatchRegexCi,
};
inline constexpr std::size_t kPatternOpCount = 12;

std::string_view pattern_op_name(PatternOp op);
inline bool is_negative(PatternOp op) {
  return (static_cast<unsigned>(op) & 1U) != 0;
}
// The positive partner of a negative operation; a positive one answers itself.
inline PatternOp positive_of(PatternOp op) {
  return static_cast<PatternOp>(static_cast<unsigned>(op) & ~1U);
}

struct Pattern {
  PatternOp op = PatternOp::equals;
  std::string value;
  bool operator==(const Pattern&) const = default;
};

struct QueryMatch {
  std::string name;
  bool present = true;
  std::optional<Pattern> value;
  bool operator==(const QueryMatch&) const = default;
};

// Absent conditions do not restrict.
struct Match {
  std::optional<std::vector<Pattern>> hosts;
  std::optional<std::vector<Pattern>> path;
  std::optional<std::vector<std::string>> methods;
  std::optional<std::vector<QueryMatch>> query;
  bool operator==(const Match&) const = default;
};

enum class ActionType : std::uint8_t { trigger, block };
std::string_view action_type_name(ActionType type);

struct Action {
  ActionType type = ActionType::trigger;
  std::optional<std::string> vendor;
  std::optional<std::string> hit_type;  // JSON `hitType`
  std::optional<std::string> proto;
  bool operator==(const Action&) const = default;
};

struct Rule {
  std::uint32_t id = 0;
  std::uint32_t priority = 1;
  bool enabled = true;
  std::optional<std::string> notes;
  Match match;
  Action action;
  bool operator==(const Rule&) const = default;
};

struct LoggingConfig {
  bool raw_protobuf = false;
  bool parsed_protobuf = false;
  bool unknown_fields = false;
  bool headers = false;
  bool operator==(const LoggingConfig&) const = default;
};

struct ProxyConfig {
  std::uint16_t port = 0;
  boost::asio::ip::address host;
  std::uint16_t ui_port = 7778;
  std::vector<Rule> rules;
  std::uint64_t connect_timeout_secs = 10;
  std::uint64_t request_timeout_secs = 30;
  std::uint64_t max_entries = 10000;
  LoggingConfig logging;
  bool safe_mode = true;  // JSON `safeMode`
  bool debug = false;
  bool bypass = false;
  bool operator==(const ProxyConfig&) const = default;

  // The timeouts as durations. Huge second counts saturate to a far-future limit instead of
  // overflowing into an already expired deadline.
  std::chrono::nanoseconds connect_timeout() const;
  std::chrono::nanoseconds request_timeout() const;
};

// The longest time limit a timeout turns into (about a century): far enough to never expire, small
// enough that now() + limit cannot overflow a steady_clock time point.
inline constexpr std::chrono::seconds kLongestTimeout{100LL * 365 * 24 * 3600};
std::chrono::nanoseconds timeout_from_secs(std::uint64_t secs);

// Reads a configuration from its JSON form. The error text is the reader's own, e.g.
// "missing field `port`" or "invalid value: integer `65536`, expected u16"; nothing is partially read.
Result<ProxyConfig> read_proxy_config(const Json& value);

}  // namespace tessavo::proxy
