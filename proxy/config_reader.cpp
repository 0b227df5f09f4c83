// Strict reading of ProxyConfig from JSON. Every record accepts an object (members by name, unknown
// ones skipped) or an array (fields by position), and failures answer the texts a typed decoder gives.
#include <arpa/inet.h>
#include <fmt/format.h>

#include <array>
#include <limits>
#include <span>

#include "proxy/config.hpp"

namespace tessavo::proxy {
namespace {

struct ReadError {
  std::string message;
};

[[noreturn]] void fail(std::string message) {
  throw ReadError{std::move(message)};
}

[[noreturn]] void fail_type(const Json& value, std::string_view expected) {
  fail(invalid_type(value, expected));
}

template <typename Unsigned>
Unsigned read_unsigned(const Json& value, std::string_view expected) {
  constexpr std::uint64_t max = std::numeric_limits<Unsigned>::max();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > max) fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    return static_cast<Unsigned>(n);
  }
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > max) {
      fail(fmt::format("invalid value: integer `{}`, expected {}", n, expected));
    }
    return static_cast<Unsigned>(n);
  }
  fail_type(value, expected);
}

bool read_bool(const Json& value) {
  if (!value.is_boolean()) fail_type(value, "a boolean");
  return value.get<bool>();
}

std::string read_text(const Json& value) {
  if (!value.is_string()) fail_type(value, "a string");
  return value.get<std::string>();
}

boost::asio::ip::address read_ip_address(const Json& value) {
  if (!value.is_string()) fail_type(value, "IP address");
  const auto& text = value.get_ref<const std::string&>();
  // inet_pton is strict: no scope ids, no brackets, no leading zeros in IPv4 parts.
  if (text.find('\0') == std::string::npos) {
    boost::asio::ip::address_v4::bytes_type v4{};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1) return boost::asio::ip::address_v4(v4);
    boost::asio::ip::address_v6::bytes_type v6{};
    if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return boost::asio::ip::address_v6(v6);
  }
  fail("invalid IP address syntax");
}

template <typename T, typename ReadElement>
std::vector<T> read_list(const Json& value, ReadElement read_element) {
  if (!value.is_array()) fail_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) out.push_back(read_element(element));
  return out;
}

// Enumerations: the name as a string, or an object whose one member is named so and holds null.
template <typename Enum, std::size_t N>
Enum read_enum(const Json& value, const std::array<std::string_view, N>& names, std::string_view expected) {
  const std::string* name = nullptr;
  const Json* inner = nullptr;
  if (value.is_string()) {
    name = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    if (value.size() != 1) fail("invalid value: map, expected map with a single key");
    name = &value.begin().key();
    inner = &value.begin().value();
  } else {
    fail_type(value, "string or map");
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == *name) {
      if (inner != nullptr && !inner->is_null()) fail_type(*inner, "unit variant");
      return static_cast<Enum>(i);
    }
  }
  fail(fmt::format("unknown variant `{}`, expected {}", *name, expected));
}

constexpr std::array<std::string_view, kPatternOpCount> kPatternOpNames = {
    "equals",   "doesNotEqual",   "contains", "doesNotContain",    "startsWith", "doesNotStartWith",
    "endsWith", "doesNotEndWith", "regex",    "doesNotMatchRegex", "regexCi",    "doesNotMatchRegexCi",
};
constexpr std::array<std::string_view, 2> kActionTypeNames = {"trigger", "block"};

std::string pattern_op_expectation() {
  std::string out = "one of ";
  for (std::size_t i = 0; i < kPatternOpNames.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", kPatternOpNames[i]);
  }
  return out;
}

// How a field behaves when it is not written.
enum class Presence {
  required,   // fails as missing
  defaulted,  // keeps the record's default, in both forms
  optional,   // absent (null reads as absent too); in the array form it must still be written
};

template <typename Record>
struct FieldSpec {
  std::string_view key;
  Presence presence;
  void (*read)(const Json& value, Record& out);
};

template <typename Record>
struct RecordSpec {
  std::string_view name;  // "struct Rule"
  std::span<const FieldSpec<Record>> fields;
};

template <typename Record>
void read_field(const FieldSpec<Record>& field, const Json& value, Record& out) {
  if (field.presence == Presence::optional && value.is_null()) return;
  field.read(value, out);
}

template <typename Record>
Record read_record(const Json& value, const RecordSpec<Record>& spec) {
  Record out{};
  const auto& fields = spec.fields;
  if (value.is_object()) {
    // Duplicate member names cannot reach here: the JSON value keeps one member per name.
    std::array<bool, 16> seen{};
    for (auto it = value.begin(); it != value.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key == it.key()) {
          seen[i] = true;
          read_field(fields[i], it.value(), out);
          break;
        }
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].presence == Presence::required && !seen[i])
        fail(fmt::format("missing field `{}`", fields[i].key));
    }
    return out;
  }
  if (value.is_array()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i < value.size()) {
        read_field(fields[i], value[i], out);
      } else if (fields[i].presence != Presence::defaulted) {
        fail(fmt::format("invalid length {}, expected {} with {} elements", i, spec.name, fields.size()));
      }
    }
    if (value.size() > fields.size()) {
      fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    return out;
  }
  fail_type(value, spec.name);
}

// --- the records -------------------------------------------------------------------------------

Pattern read_pattern(const Json& value) {
  static constexpr FieldSpec<Pattern> fields[] = {
      {"op", Presence::required,
       [](const Json& v, Pattern& p) {
         static const std::string expected = pattern_op_expectation();
         p.op = read_enum<PatternOp>(v, kPatternOpNames, expected);
       }},
      {"value", Presence::required, [](const Json& v, Pattern& p) { p.value = read_text(v); }},
  };
  return read_record<Pattern>(value, {"struct Pattern", fields});
}

std::vector<Pattern> read_patterns(const Json& value) {
  return read_list<Pattern>(value, read_pattern);
}

QueryMatch read_query_match(const Json& value) {
  static constexpr FieldSpec<QueryMatch> fields[] = {
      {"name", Presence::required, [](const Json& v, QueryMatch& q) { q.name = read_text(v); }},
      {"present", Presence::defaulted, [](const Json& v, QueryMatch& q) { q.present = read_bool(v); }},
      {"value", Presence::optional, [](const Json& v, QueryMatch& q) { q.value = read_pattern(v); }},
  };
  return read_record<QueryMatch>(value, {"struct QueryMatch", fields});
}

Match read_match(const Json& value) {
  static constexpr FieldSpec<Match> fields[] = {
      {"hosts", Presence::optional, [](const Json& v, Match& m) { m.hosts = read_patterns(v); }},
      {"path", Presence::optional, [](const Json& v, Match& m) { m.path = read_patterns(v); }},
      {"methods", Presence::optional,
       [](const Json& v, Match& m) { m.methods = read_list<std::string>(v, read_text); }},
      {"query", Presence::optional,
       [](const Json& v, Match& m) { m.query = read_list<QueryMatch>(v, read_query_match); }},
  };
  return read_record<Match>(value, {"struct Match", fields});
}

Action read_action(const Json& value) {
  static constexpr FieldSpec<Action> fields[] = {
      {"type", Presence::defaulted,
       [](const Json& v, Action& a) {
         a.type = read_enum<ActionType>(v, kActionTypeNames, "`trigger` or `block`");
       }},
      {"vendor", Presence::optional, [](const Json& v, Action& a) { a.vendor = read_text(v); }},
      {"hitType", Presence::optional, [](const Json& v, Action& a) { a.hit_type = read_text(v); }},
      {"proto", Presence::optional, [](const Json& v, Action& a) { a.proto = read_text(v); }},
  };
  return read_record<Action>(value, {"struct Action", fields});
}

Rule read_rule(const Json& value) {
  static constexpr FieldSpec<Rule> fields[] = {
      {"id", Presence::required,
       [](const Json& v, Rule& r) { r.id = read_unsigned<std::uint32_t>(v, "u32"); }},
      {"priority", Presence::defaulted,
       [](const Json& v, Rule& r) { r.priority = read_unsigned<std::uint32_t>(v, "u32"); }},
      {"enabled", Presence::defaulted, [](const Json& v, Rule& r) { r.enabled = read_bool(v); }},
      {"notes", Presence::optional, [](const Json& v, Rule& r) { r.notes = read_text(v); }},
      {"match", Presence::required, [](const Json& v, Rule& r) { r.match = read_match(v); }},
      {"action", Presence::defaulted, [](const Json& v, Rule& r) { r.action = read_action(v); }},
  };
  return read_record<Rule>(value, {"struct Rule", fields});
}

LoggingConfig read_logging(const Json& value) {
  static constexpr FieldSpec<LoggingConfig> fields[] = {
      {"raw_protobuf", Presence::defaulted,
       [](const Json& v, LoggingConfig& l) { l.raw_protobuf = read_bool(v); }},
      {"parsed_protobuf", Presence::defaulted,
       [](const Json& v, LoggingConfig& l) { l.parsed_protobuf = read_bool(v); }},
      {"unknown_fields", Presence::defaulted,
       [](const Json& v, LoggingConfig& l) { l.unknown_fields = read_bool(v); }},
      {"headers", Presence::defaulted, [](const Json& v, LoggingConfig& l) { l.headers = read_bool(v); }},
  };
  return read_record<LoggingConfig>(value, {"struct LoggingConfig", fields});
}

ProxyConfig read_config_record(const Json& value) {
  using C = ProxyConfig;
  static constexpr FieldSpec<C> fields[] = {
      {"port", Presence::required,
       [](const Json& v, C& c) { c.port = read_unsigned<std::uint16_t>(v, "u16"); }},
      {"host", Presence::required, [](const Json& v, C& c) { c.host = read_ip_address(v); }},
      {"ui_port", Presence::defaulted,
       [](const Json& v, C& c) { c.ui_port = read_unsigned<std::uint16_t>(v, "u16"); }},
      {"rules", Presence::defaulted, [](const Json& v, C& c) { c.rules = read_list<Rule>(v, read_rule); }},
      {"connect_timeout_secs", Presence::defaulted,
       [](const Json& v, C& c) { c.connect_timeout_secs = read_unsigned<std::uint64_t>(v, "u64"); }},
      {"request_timeout_secs", Presence::defaulted,
       [](const Json& v, C& c) { c.request_timeout_secs = read_unsigned<std::uint64_t>(v, "u64"); }},
      {"max_entries", Presence::defaulted,
       [](const Json& v, C& c) { c.max_entries = read_unsigned<std::uint64_t>(v, "usize"); }},
      {"logging", Presence::defaulted, [](const Json& v, C& c) { c.logging = read_logging(v); }},
      {"safeMode", Presence::defaulted, [](const Json& v, C& c) { c.safe_mode = read_bool(v); }},
      {"debug", Presence::defaulted, [](const Json& v, C& c) { c.debug = read_bool(v); }},
      {"bypass", Presence::defaulted, [](const Json& v, C& c) { c.bypass = read_bool(v); }},
  };
  return read_record<C>(value, {"struct ProxyConfig", fields});
}

}  // namespace

std::string_view pattern_op_name(PatternOp op) {
  return kPatternOpNames.at(static_cast<std::size_t>(op));
}

std::string_view action_type_name(ActionType type) {
  return kActionTypeNames.at(static_cast<std::size_t>(type));
}

std::chrono::nanoseconds timeout_from_secs(std::uint64_t secs) {
  const auto longest = static_cast<std::uint64_t>(kLongestTimeout.count());
  return std::chrono::seconds(static_cast<std::int64_t>(secs < longest ? secs : longest));
}

std::chrono::nanoseconds ProxyConfig::connect_timeout() const {
  return timeout_from_secs(connect_timeout_secs);
}
std::chrono::nanoseconds ProxyConfig::request_timeout() const {
  return timeout_from_secs(request_timeout_secs);
}

Result<ProxyConfig> read_proxy_config(const Json& value) {
  try {
    return read_config_record(value);
  } catch (const ReadError& error) {
    return make_error(error.message);
  }
}

}  // namespace tessavo::proxy
