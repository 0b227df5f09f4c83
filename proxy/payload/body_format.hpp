#pragma once
// What a captured request body is, judged from the rule's protobuf kind, the content type and the
// bytes themselves.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "proxy/payload/budgeted_result.hpp"

namespace tessavo::payload {

enum class BodyFormat { json, form_urlencoded, protobuf, text, binary };

// "json", "form-urlencoded", "protobuf", "text" or "binary".
std::string_view format_name(BodyFormat format);

// First match wins: a rule protobuf kind (even empty), a content type containing "json", then
// "proto", then the bytes: JSON-looking, form-looking or printable text when valid UTF-8, else a
// first byte that reads as a protobuf key of field >= 1 with wire type 0, 1 or 2.
BodyFormat classify_body_format(std::string_view body, std::string_view content_type,
                                const std::optional<std::string>& rule_proto);

// Whether a protobuf body is to be decoded as a measurement batch: always for the rule kind
// "firebase_analytics_request"; for no or an empty kind, when it starts like a batch whose first
// bundle begins with protocol version 1 (0x0A, a length varint, then 0x08 0x01).
bool looks_like_measurement_batch(std::string_view body, const std::optional<std::string>& rule_proto);

// Form pairs as a JSON object of strings, split at "&" and the first "=", nothing decoded; a repeated
// name keeps its first position and takes the later value. More than max_names distinct names fail
// over budget.
BudgetedResult<Json> form_pairs_to_json(std::string_view body, std::size_t max_names);

inline constexpr std::string_view kMeasurementBatchKind = "firebase_analytics_request";

}  // namespace tessavo::payload
