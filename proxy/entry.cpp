#include "proxy/entry.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tessavo::proxy {
namespace {

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to a proleptic Gregorian date (eras of 400 years, years from March).
CivilDate civil_from_days(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const unsigned month_index = (5 * day_of_year + 2) / 153;  // 0 = March
  const unsigned day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const unsigned month = month_index < 10 ? month_index + 3 : month_index - 9;
  const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// `_payload` is parsed back only for the JSON tree: our own text, deeper than outside JSON may be
// (a batch's nested items).
constexpr int kPayloadJsonDepth = 1024;

// An object with room for `members`. Ordered objects are vectors of pairs with a const key, so
// growing one copies (not moves) every member already in it, nested objects included.
Json object_with_room(std::size_t members) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(members);
  return out;
}

Json name_value_json(const std::string& name, const std::string& value) {
  Json out = object_with_room(2);
  out["name"] = name;
  out["value"] = value;
  return out;
}

Json headers_json(const std::vector<Header>& headers) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(headers.size());
  for (const auto& h : headers) out.push_back(name_value_json(h.name, h.value));
  return out;
}

Json query_json(const std::vector<QueryParam>& params) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(params.size());
  for (const auto& p : params) out.push_back(name_value_json(p.name, p.value));
  return out;
}

Json post_data_json(const PostData& post) {
  Json out = object_with_room(6);
  out["mimeType"] = post.mime_type;
  out["text"] = optional_json(post.text);
  if (post.encoding) out["_encoding"] = *post.encoding;
  if (post.decoded_size) out["_decodedSize"] = *post.decoded_size;
  if (post.format) out["_format"] = *post.format;
  if (post.comment) out["comment"] = *post.comment;
  return out;
}

Json content_json(const Content& content) {
  Json out = object_with_room(4);
  out["size"] = content.size;
  out["mimeType"] = content.mime_type;
  if (content.text) out["text"] = *content.text;
  if (content.comment) out["comment"] = *content.comment;
  return out;
}

Json request_json(const Request& request) {
  Json out = object_with_room(7);
  out["method"] = request.method;
  out["url"] = request.url;
  out["headers"] = headers_json(request.headers);
  out["queryString"] = query_json(request.query_string);
  if (request.post_data) out["postData"] = post_data_json(*request.post_data);
  out["headersSize"] = request.headers_size;
  out["bodySize"] = request.body_size;
  return out;
}

Json response_json(const Response& response) {
  Json out = object_with_room(6);
  out["status"] = response.status;
  out["statusText"] = response.status_text;
  out["headers"] = headers_json(response.headers);
  out["content"] = content_json(response.content);
  out["headersSize"] = response.headers_size;
  out["bodySize"] = response.body_size;
  return out;
}

}  // namespace

std::string format_started_date_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const std::int64_t floored_millis = floor<milliseconds>(time.time_since_epoch()).count();
  const std::int64_t days = floor_div(floored_millis, 86'400'000);
  const std::int64_t ms_of_day = floored_millis - days * 86'400'000;
  const CivilDate date = civil_from_days(days);
  const std::int64_t secs_of_day = ms_of_day / 1000;
  if (date.year < 0 || date.year > 9999) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", date.year, date.month, date.day,
                       secs_of_day / 3600, secs_of_day / 60 % 60, secs_of_day % 60, ms_of_day % 1000);
  }
  // Every captured entry is stamped: digits written in place cost far less than a formatting call.
  std::string out = "0000-00-00T00:00:00.000Z";
  auto put = [&out](std::size_t end, std::int64_t value, int digits) {
    for (int k = 1; k <= digits; ++k, value /= 10) out[end - k] = static_cast<char>('0' + value % 10);
  };
  put(4, date.year, 4);
  put(7, date.month, 2);
  put(10, date.day, 2);
  put(13, secs_of_day / 3600, 2);
  put(16, secs_of_day / 60 % 60, 2);
  put(19, secs_of_day % 60, 2);
  put(23, ms_of_day % 1000, 3);
  return out;
}

std::vector<QueryParam> split_query_pairs(std::string_view url) {
  std::vector<QueryParam> pairs;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return pairs;
  std::string_view query = url.substr(question + 1);
  while (true) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.push_back({std::string(piece), std::string()});
    } else {
      pairs.push_back({std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1))});
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return pairs;
}

Entry new_capture_entry_at(std::string_view method, std::string_view url,
                           std::chrono::system_clock::time_point started,
                           std::chrono::system_clock::time_point id_time) {
  Entry entry;
  entry.started_date_time = format_started_date_time(started);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(id_time.time_since_epoch()).count();
  entry.id = std::to_string(nanos < 0 ? 0 : nanos);
  entry.request.method = std::string(method);
  entry.request.url = std::string(url);
  entry.request.query_string = split_query_pairs(url);
  return entry;
}

Entry new_capture_entry(std::string_view method, std::string_view url) {
  const auto started = std::chrono::system_clock::now();
  const auto id_time = std::chrono::system_clock::now();
  return new_capture_entry_at(method, url, started, id_time);
}

Json to_json(const DetectionInfo& detection) {
  Json out = object_with_room(4);
  if (detection.vendor) out["vendor"] = *detection.vendor;
  if (detection.hit_type) out["hitType"] = *detection.hit_type;
  if (detection.proto) out["proto"] = *detection.proto;
  if (detection.proto_coverage) {
    const double coverage = *detection.proto_coverage;
    out["proto_coverage"] = std::isfinite(coverage) ? Json(coverage) : Json(nullptr);
  }
  return out;
}

Json to_json(const Entry& entry) {
  Json out = object_with_room(6);
  out["startedDateTime"] = entry.started_date_time;
  out["request"] = request_json(entry.request);
  out["response"] = response_json(entry.response);
  out["_id"] = entry.id;
  if (entry.detection) out["_detection"] = to_json(*entry.detection);
  if (entry.payload_json) {
    auto payload = parse_json(*entry.payload_json, kPayloadJsonDepth);
    out["_payload"] = payload.ok() ? std::move(payload).value() : Json(nullptr);
  }
  return out;
}

}  // namespace tessavo::proxy
