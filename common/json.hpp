#pragma once
// JSON helpers. Always ordered_json: answers keep the member order of the records they serialise.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo {

using Json = nlohmann::ordered_json;

// The value, or null when it is absent.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Serialises without ever throwing: invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value, int indent = -1);

// Parses JSON that came from outside the process. Nesting deeper than max_depth is an error,
// not a stack overflow; so is a syntax error. Errors carry the parser's description.
constexpr int kDefaultJsonDepth = 128;
Result<Json> parse_json(std::string_view text, int max_depth = kDefaultJsonDepth);

// Describes a value the way a typed decoder reports an unexpected one:
// "null", "boolean `true`", "integer `5`", "floating point `80.5`", "string \"80\"", "sequence", "map".
std::string describe_unexpected(const Json& value);

// "invalid type: {describe_unexpected}, expected {expected}".
std::string invalid_type(const Json& value, std::string_view expected);

}  // namespace tessavo
