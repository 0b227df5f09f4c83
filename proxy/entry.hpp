#pragma once
// The capture entry: one recorded HTTP exchange in an HTTP-archive-like shape, the payload of the
// event `proxy-request`. JSON member names and order are what the front end reads.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace tessavo::proxy {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

struct QueryParam {
  std::string name;
  std::string value;
  bool operator==(const QueryParam&) const = default;
};

// The request body as the body analysis records it.
struct PostData {
  std::string mime_type;
  std::optional<std::string> text;            // written as null when absent
  std::optional<std::string> encoding;        // `_encoding`, left out when absent
  std::optional<std::uint64_t> decoded_size;  // `_decodedSize`
  std::optional<std::string> format;          // `_format`
  // Why the body is not decoded although it could be: it went past a reader's budget (see
  // proxy/payload/decode_budget.hpp). Left out when absent.
  std::optional<std::string> comment;
};

struct Content {
  std::int64_t size = 0;
  std::string mime_type;
  std::optional<std::string> text;
  // Why the body is recorded as received although it names an encoding (e.g. it decodes past the
  // size limit). Left out when absent.
  std::optional<std::string> comment;
};

struct DetectionInfo {
  std::optional<std::string> vendor;
  std::optional<std::string> hit_type;  // `hitType`
  std::optional<std::string> proto;
  std::optional<double> proto_coverage;  // not finite: written as null
};

struct Request {
  std::string method;
  std::string url;
  std::vector<Header> headers;
  std::vector<QueryParam> query_string;
  std::optional<PostData> post_data;
  std::int64_t headers_size = -1;
  std::int64_t body_size = 0;
};

struct Response {
  std::uint16_t status = 0;
  std::string status_text;
  std::vector<Header> headers;
  Content content;
  std::int64_t headers_size = -1;
  std::int64_t body_size = 0;
};

struct Entry {
  std::string started_date_time;
  Request request;
  Response response;
  std::string id;  // `_id`: nanoseconds since 1970 in decimal
  std::optional<DetectionInfo> detection;
  // `_payload`: the parsed request body as compact JSON text, always valid JSON (written as it
  // stands). Text takes a fraction of the memory of the parsed tree and is what the window gets.
  std::optional<std::string> payload_json;
};

// A fresh entry for a request, stamped with the current time.
Entry new_capture_entry(std::string_view method, std::string_view url);
// The same with given clock readings (the start time and the identifier's time).
Entry new_capture_entry_at(std::string_view method, std::string_view url,
                           std::chrono::system_clock::time_point started,
                           std::chrono::system_clock::time_point id_time);

// "2024-02-29T23:59:59.999Z": UTC, milliseconds truncated.
std::string format_started_date_time(std::chrono::system_clock::time_point time);

// The raw query pairs of a URL: everything after the first "?" (fragment included), split at every
// "&", empty pieces kept, nothing decoded.
std::vector<QueryParam> split_query_pairs(std::string_view url);

Json to_json(const Entry& entry);
Json to_json(const DetectionInfo& detection);
// Compact JSON text; never throws (invalid UTF-8 becomes U+FFFD).
std::string entry_json_text(const Entry& entry);

}  // namespace tessavo::proxy
