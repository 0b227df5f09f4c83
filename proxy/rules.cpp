// Rule matching over a compiled rule set. Results are those of evaluating every enabled rule in
// order; the compiled form only saves recompiling expressions and re-deriving the request's parts.
#include "proxy/rules.hpp"

#include <re2/re2.h>

#include "common/utf8.hpp"
#include "proxy/text_case.hpp"

namespace tessavo::proxy {
namespace {

std::shared_ptr<const re2::RE2> compile_regex(const Pattern& pattern) {
  const PatternOp positive = positive_of(pattern.op);
  if (positive != PatternOp::regex && positive != PatternOp::regexCi) return nullptr;
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(positive == PatternOp::regex);
  auto compiled = std::make_shared<const re2::RE2>(pattern.value, options);
  return compiled->ok() ? compiled : nullptr;
}

bool positive_test(PatternOp positive, const std::string& value, const re2::RE2* regex,
                   std::string_view text) {
  switch (positive) {
    case PatternOp::equals:
      return text == value;
    case PatternOp::contains:
      return text.find(value) != std::string_view::npos;
    case PatternOp::startsWith:
      return text.starts_with(value);
    case PatternOp::endsWith:
      return text.ends_with(value);
    case PatternOp::regex:
    case PatternOp::regexCi:
      // An expression that did not compile matches nothing.
      return regex != nullptr && re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *regex);
    default:
      return false;
  }
}

PatternOp op_of(const Pattern& pattern) {
  return pattern.op;
}
PatternOp op_of(const CompiledPattern& pattern) {
  return pattern.pattern().op;
}

template <typename PatternLike, typename Evaluate>
bool patterns_accept(const std::vector<PatternLike>& patterns, Evaluate evaluate) {
  bool has_positive = false;
  bool any_positive_true = false;
  for (const auto& pattern : patterns) {
    const bool result = evaluate(pattern);
    if (is_negative(op_of(pattern))) {
      if (!result) return false;
    } else {
      has_positive = true;
      any_positive_true = any_positive_true || result;
    }
  }
  return !has_positive || any_positive_true;
}

bool iequals_ascii_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_query_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  return utf8_lossy(bytes);
}

}  // namespace

CompiledPattern::CompiledPattern(Pattern pattern)
    : pattern_(std::move(pattern)), regex_(compile_regex(pattern_)) {}

bool CompiledPattern::matches(std::string_view text) const {
  const bool positive = positive_test(positive_of(pattern_.op), pattern_.value, regex_.get(), text);
  return is_negative(pattern_.op) ? !positive : positive;
}

CompiledPatterns compile_patterns(const std::vector<Pattern>& patterns) {
  CompiledPatterns out;
  out.reserve(patterns.size());
  for (const auto& pattern : patterns) out.emplace_back(pattern);
  return out;
}

bool pattern_matches(const Pattern& pattern, std::string_view text) {
  return CompiledPattern(pattern).matches(text);
}

bool host_patterns_match(const CompiledPatterns& patterns, std::string_view text) {
  return patterns_accept(patterns, [text](const CompiledPattern& p) { return p.matches(text); });
}

bool host_patterns_match(const std::vector<Pattern>& patterns, std::string_view text) {
  return patterns_accept(patterns, [text](const Pattern& p) { return pattern_matches(p, text); });
}

std::string host_key(std::string_view host) {
  std::string_view name = host;
  const auto close = host.find(']');
  const auto colon = host.find(':');
  if (host.starts_with('[') && close != std::string_view::npos) {
    // A bracketed IPv6 literal: its colons belong to the address, the port follows the bracket.
    name = host.substr(1, close - 1);
  } else if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos) {
    name = host.substr(0, colon);
  }
  // Otherwise no port, or several colons without brackets: a bare IPv6 literal, kept whole.
  return unicode_lower(name);
}

std::string_view url_path(std::string_view url) {
  const auto scheme_end = url.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return "/";
  std::string_view path = rest.substr(slash);
  return path.substr(0, path.find_first_of("?#"));
}

std::vector<QueryPair> parse_query_pairs(std::string_view url) {
  std::vector<QueryPair> pairs;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return pairs;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        pairs.push_back({decode_query_component(piece), std::string()});
      } else {
        pairs.push_back(
            {decode_query_component(piece.substr(0, eq)), decode_query_component(piece.substr(eq + 1))});
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

// --- RuleSet -----------------------------------------------------------------------------------

RuleSet::CompiledRule::CompiledRule(const Rule& source) : rule(source) {
  if (rule.match.hosts) hosts = compile_patterns(*rule.match.hosts);
  if (rule.match.path) path = compile_patterns(*rule.match.path);
  if (rule.match.query) {
    query.emplace();
    for (const auto& condition : *rule.match.query) {
      Query compiled{condition.name, condition.present, std::nullopt};
      if (condition.value) compiled.value.emplace(*condition.value);
      query->push_back(std::move(compiled));
    }
  }
}

namespace {

// The parts of a request that conditions look at, each derived at most once per request.
class RequestView {
 public:
  RequestView(std::string_view url, std::string_view host, std::string_view method)
      : url_(url), host_(host), method_(method) {}

  const std::string& host() {
    if (!host_key_) host_key_ = host_key(host_);
    return *host_key_;
  }
  std::string_view path() {
    if (!path_) path_ = url_path(url_);
    return *path_;
  }
  std::string_view method() const { return method_; }
  const std::vector<QueryPair>& query() {
    if (!query_) query_ = parse_query_pairs(url_);
    return *query_;
  }

 private:
  std::string_view url_;
  std::string_view host_;
  std::string_view method_;
  std::optional<std::string> host_key_;
  std::optional<std::string_view> path_;
  std::optional<std::vector<QueryPair>> query_;
};

bool query_condition_holds(const RuleSet::CompiledRule::Query& condition,
                           const std::vector<QueryPair>& pairs) {
  const QueryPair* first = nullptr;
  for (const auto& pair : pairs) {
    if (pair.name == condition.name) {
      first = &pair;
      break;
    }
  }
  if (first == nullptr) return !condition.present;
  if (!condition.present) return false;
  if (!condition.value) return true;
  for (const auto& pair : pairs) {
    if (pair.name == condition.name && condition.value->matches(pair.value)) return true;
  }
  return false;
}

bool rule_matches(const RuleSet::CompiledRule& compiled, RequestView& request) {
  if (compiled.hosts && !host_patterns_match(*compiled.hosts, request.host())) return false;
  if (compiled.path && !host_patterns_match(*compiled.path, request.path())) return false;
  if (const auto& methods = compiled.rule.match.methods) {
    bool any = false;
    for (const auto& method : *methods) {
      if (iequals_ascii_text(method, request.method())) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  if (compiled.query) {
    for (const auto& condition : *compiled.query) {
      if (!query_condition_holds(condition, request.query())) return false;
    }
  }
  return true;
}

}  // namespace

RuleSet::RuleSet(const std::vector<Rule>& rules) {
  rules_.reserve(rules.size());
  for (const auto& rule : rules) {
    if (rule.enabled) rules_.emplace_back(rule);
  }
}

const Rule* RuleSet::find_matching_rule(std::string_view url, std::string_view host,
                                        std::string_view method) const {
  RequestView request(url, host, method);
  const Rule* candidate = nullptr;
  // Every rule is looked at: a later one may win on priority or block the request.
  for (const auto& compiled : rules_) {
    if (!rule_matches(compiled, request)) continue;
    if (compiled.rule.action.type == ActionType::block) return nullptr;
    if (candidate == nullptr || compiled.rule.priority > candidate->priority) candidate = &compiled.rule;
  }
  return candidate;
}

std::optional<RuleDetection> RuleSet::lookup_rule_detection(std::string_view url, std::string_view host,
                                                            std::string_view method) const {
  const Rule* winner = find_matching_rule(url, host, method);
  if (winner == nullptr) return std::nullopt;
  return RuleDetection{winner->action.vendor, winner->action.hit_type, winner->action.proto};
}

}  // namespace tessavo::proxy
