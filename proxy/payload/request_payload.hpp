#pragma once
// Analysis of one captured POST body: what it is, its parsed form, and for app-measurement batches the
// decoded batch with its coverage. Plain values in, plain values out; nothing fails, every problem only
// leaves less decoded.
//
// How a request road fills a capture entry with it (for a POST with a non-empty body):
//   RequestPayloadInput in;
//   in.body = raw body bytes as the client sent them (before any content decoding);
//   in.content_type = value of the first request header named exactly "content-type" ("" if none);
//   in.content_encoding = value of the first header named exactly "content-encoding" ("" if none);
//   in.rule = vendor / hitType / proto of the rule that wins for (url, host, "POST"), all empty if none;
//   RequestPayload out = decode_request_payload(in);
// then postData = {mimeType: out.mime_type, text: out.text, _encoding: out.encoding (left out when
// empty), _decodedSize: out.decoded_size (left out when empty), _format: out.format, comment:
// out.comment (left out when empty)}, _detection = out.detection (replacing the rule's), _payload =
// out.payload_json (left out when empty).
//
// Every reader works within the budgets of decode_budget.hpp. A body past one is left as a body that
// does not decode is, and the comment says why ("not decoded: the gzip body decodes to more than ...");
// a malformed body gets no comment. The text and the payload together keep at most kept_text_limit
// of the body's size: past it the payload is left out, then the text cut, and the comment says so.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace tessavo::payload {

// The detection a rule's action carries.
struct RuleDetection {
  std::optional<std::string> vendor;
  std::optional<std::string> hit_type;
  std::optional<std::string> proto;
};

struct PayloadDetection {
  std::optional<std::string> vendor;
  std::optional<std::string> hit_type;
  std::optional<std::string> proto;
  std::optional<double> proto_coverage;  // set only when a batch was decoded
};

// Gunzipped bodies larger than this, or than decoded_size_limit allows for their compressed size, are
// left compressed.
inline constexpr std::size_t kMaxDecodedBodySize = 64u * 1024 * 1024;
// JSON bodies nested deeper than this get no parsed payload.
inline constexpr int kMaxJsonBodyDepth = 128;

struct RequestPayloadInput {
  std::string_view body;
  std::string_view content_type;
  std::string_view content_encoding;
  RuleDetection rule;
  std::size_t max_decoded_size = kMaxDecodedBodySize;
  int max_json_depth = kMaxJsonBodyDepth;
};

struct RequestPayload {
  std::string mime_type;                      // postData.mimeType
  std::string text;                           // postData.text
  std::optional<std::string> encoding;        // postData._encoding
  std::optional<std::uint64_t> decoded_size;  // postData._decodedSize
  std::string format;                         // postData._format
  std::optional<std::string> comment;         // postData.comment: the budgets the body passed
  PayloadDetection detection;                 // _detection
  std::optional<std::string> payload_json;    // _payload, as compact JSON text
};

RequestPayload decode_request_payload(const RequestPayloadInput& input);

}  // namespace tessavo::payload
