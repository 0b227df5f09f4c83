#pragma once
// Rule matching: which rule of a configuration selects one request. Regular expressions are
// compiled once, when a RuleSet is built from a configuration, never per request.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/config.hpp"

namespace re2 {
class RE2;
}

namespace tessavo::proxy {

// A pattern with its regular expression compiled (when it has one). An expression that does not
// compile makes the positive test false and the negative one true, silently.
class CompiledPattern {
 public:
  explicit CompiledPattern(Pattern pattern);
  const Pattern& pattern() const { return pattern_; }
  bool matches(std::string_view text) const;

 private:
  Pattern pattern_;
  std::shared_ptr<const re2::RE2> regex_;  // null for non-regex operations and failed compiles
};

using CompiledPatterns = std::vector<CompiledPattern>;
CompiledPatterns compile_patterns(const std::vector<Pattern>& patterns);

// One pattern against a text (compiles a regular expression for this call only).
bool pattern_matches(const Pattern& pattern, std::string_view text);

// A list accepts a text when no negative pattern fails and, if the list has positive patterns, at
// least one of them holds. An empty list, or one of negatives only that all hold, accepts.
bool host_patterns_match(const CompiledPatterns& patterns, std::string_view text);
bool host_patterns_match(const std::vector<Pattern>& patterns, std::string_view text);

// The host as host conditions see it: without port, lower-cased. An IPv6 literal, bracketed with a
// port ("[::1]:443") or bare ("::1"), gives the address itself ("::1").
std::string host_key(std::string_view host);

// The path of a request URL as path conditions see it ("/" when it has none; no query or fragment).
std::string_view url_path(std::string_view url);

struct QueryPair {
  std::string name;
  std::string value;
  bool operator==(const QueryPair&) const = default;
};
// The decoded query pairs of a URL: fragment cut, empty pieces dropped, "+" and %XX decoded,
// invalid UTF-8 replaced by U+FFFD.
std::vector<QueryPair> parse_query_pairs(std::string_view url);

// What a winning rule says about the request.
struct RuleDetection {
  std::optional<std::string> vendor;
  std::optional<std::string> hit_type;
  std::optional<std::string> proto;
  bool operator==(const RuleDetection&) const = default;
};

// The enabled rules of a configuration, compiled. Immutable once built; safe to share between
// threads (hold it by shared_ptr<const RuleSet>).
class RuleSet {
 public:
  RuleSet() = default;
  explicit RuleSet(const std::vector<Rule>& rules);

  // The winning rule (highest priority, earlier on a tie), or null when none matches or a matching
  // rule blocks. `url` is the full request URL, `host` may carry a port.
  const Rule* find_matching_rule(std::string_view url, std::string_view host, std::string_view method) const;
  std::optional<RuleDetection> lookup_rule_detection(std::string_view url, std::string_view host,
                                                     std::string_view method) const;

  // An enabled rule with its patterns compiled.
  struct CompiledRule {
    struct Query {
      std::string name;
      bool present = true;
      std::optional<CompiledPattern> value;
    };
    explicit CompiledRule(const Rule& source);
    Rule rule;
    std::optional<CompiledPatterns> hosts;
    std::optional<CompiledPatterns> path;
    std::optional<std::vector<Query>> query;
  };

 private:
  std::vector<CompiledRule> rules_;
};

}  // namespace tessavo::proxy
