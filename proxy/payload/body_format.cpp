#include "proxy/payload/body_format.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "proxy/payload/utf8_check.hpp"

namespace tessavo::payload {
namespace {

bool is_printable_text(std::string_view text) {
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    bool printable = (byte >= 0x21 && byte <= 0x7E) || c == '\t' || c == '\n' || c == '\r' || c == ' ';
    if (!printable) return false;
  }
  return true;
}

bool first_byte_reads_as_key(std::string_view body) {
  if (body.empty()) return false;
  auto first = static_cast<std::uint8_t>(body.front());
  return first >= 0x08 && (first & 7) <= 2;
}

}  // namespace

std::string_view format_name(BodyFormat format) {
  switch (format) {
    case BodyFormat::json:
      return "json";
    case BodyFormat::form_urlencoded:
      return "form-urlencoded";
    case BodyFormat::protobuf:
      return "protobuf";
    case BodyFormat::text:
      return "text";
    case BodyFormat::binary:
      return "binary";
  }
  return "binary";
}

BodyFormat classify_body_format(std::string_view body, std::string_view content_type,
                                const std::optional<std::string>& rule_proto) {
  if (rule_proto) return BodyFormat::protobuf;
  if (content_type.find("json") != std::string_view::npos) return BodyFormat::json;
  if (content_type.find("proto") != std::string_view::npos) return BodyFormat::protobuf;
  if (is_utf8(body)) {
    std::string text = trim_unicode_whitespace(body);
    if (!text.empty() && (text.front() == '{' || text.front() == '[')) return BodyFormat::json;
    if (text.find('=') != std::string::npos && text.find('&') != std::string::npos) {
      return BodyFormat::form_urlencoded;
    }
    if (is_printable_text(text)) return BodyFormat::text;
  }
  return first_byte_reads_as_key(body) ? BodyFormat::protobuf : BodyFormat::binary;
}

bool looks_like_measurement_batch(std::string_view body, const std::optional<std::string>& rule_proto) {
  if (rule_proto && *rule_proto == kMeasurementBatchKind) return true;
  if (rule_proto && !rule_proto->empty()) return false;
  if (body.size() < 4 || static_cast<std::uint8_t>(body[0]) != 0x0A) return false;
  // The bundle's length varint: at most 10 bytes, its value not compared with the body.
  std::size_t i = 1;
  while (i < body.size() && i <= 10 && (static_cast<std::uint8_t>(body[i]) & 0x80)) ++i;
  if (i >= body.size() || i > 10) return false;
  std::size_t after = i + 1;
  return after + 1 < body.size() && body[after] == 0x08 && body[after + 1] == 0x01;
}

BudgetedResult<Json> form_pairs_to_json(std::string_view body, std::size_t max_names) {
  // Names are indexed here: ordered_json looks keys up linearly, which a body of many distinct names
  // would turn into quadratic work.
  std::vector<std::pair<std::string, std::string>> pairs;
  std::unordered_map<std::string_view, std::size_t> position;
  std::size_t start = 0;
  while (true) {
    std::size_t amp = body.find('&', start);
    std::string_view piece =
        body.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (auto found = position.find(name); found != position.end()) {
      pairs[found->second].second = std::string(value);
    } else {
      if (pairs.size() == max_names) {
        return OverBudget{fmt::format("the form body holds more than {} names", max_names)};
      }
      position.emplace(name, pairs.size());
      pairs.emplace_back(std::string(name), std::string(value));
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(pairs.size());
  // Names are already unique: append without the map's own duplicate search.
  for (auto& [name, value] : pairs) members.Container::emplace_back(std::move(name), Json(std::move(value)));
  return object;
}

}  // namespace tessavo::payload
