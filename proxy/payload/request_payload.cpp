#include "proxy/payload/request_payload.hpp"

#include <fmt/format.h>

#include "proxy/payload/batch_decoder.hpp"
#include "proxy/payload/batch_encoder.hpp"
#include "proxy/payload/batch_json.hpp"
#include "proxy/payload/body_format.hpp"
#include "proxy/payload/decode_budget.hpp"
#include "proxy/payload/gunzip.hpp"
#include "proxy/payload/json_body.hpp"
#include "proxy/payload/kept_text.hpp"
#include "proxy/payload/utf8_check.hpp"

namespace tessavo::payload {
namespace {

// Keeps the first budget a reader passed as the entry's comment; a malformed body leaves none.
void note_over_budget(std::optional<std::string>& comment, const std::string& reason) {
  if (!comment) comment = "not decoded: " + reason;
}

// What was left of the body's text or payload is said after any reason it was not decoded.
void note_left_out(std::optional<std::string>& comment, const std::string& what) {
  comment = comment ? *comment + "; " + what : what;
}

std::optional<Json> value_or_note(BudgetedResult<Json> read, std::optional<std::string>& comment) {
  if (read.ok()) return std::move(read).value();
  if (read.over_budget()) note_over_budget(comment, read.error());
  return std::nullopt;
}

std::optional<Json> parse_payload(std::string_view body, BodyFormat format, bool utf8, int max_json_depth,
                                  std::optional<std::string>& comment) {
  if (!utf8) return std::nullopt;
  switch (format) {
    case BodyFormat::json:
      return value_or_note(parse_json_body(body, max_json_depth, kMaxBodyValues), comment);
    case BodyFormat::form_urlencoded:
      return value_or_note(form_pairs_to_json(body, kMaxBodyValues), comment);
    case BodyFormat::text:
    case BodyFormat::binary:
      return Json(std::string(body));
    case BodyFormat::protobuf:
      break;
  }
  return std::nullopt;
}

}  // namespace

RequestPayload decode_request_payload(const RequestPayloadInput& input) {
  RequestPayload out;
  out.mime_type = std::string(input.content_type);
  if (!input.content_encoding.empty()) out.encoding = std::string(input.content_encoding);

  std::string_view body = input.body;
  std::string gunzipped;
  if (input.content_encoding.find("gzip") != std::string_view::npos) {
    auto decoded = gunzip(input.body, decoded_size_limit(input.body.size(), input.max_decoded_size));
    if (decoded) {
      gunzipped = std::move(decoded).value();
      body = gunzipped;
      out.decoded_size = gunzipped.size();
    } else if (decoded.over_budget()) {
      note_over_budget(out.comment, decoded.error());
    }
  }

  BodyFormat format = classify_body_format(body, input.content_type, input.rule.proto);
  out.format = std::string(format_name(format));
  out.detection = PayloadDetection{input.rule.vendor, input.rule.hit_type, input.rule.proto, std::nullopt};

  const std::size_t keep_limit = kept_text_limit(input.body.size());
  const bool utf8 = is_utf8(body);
  // The text is the body itself when it is UTF-8; a payload is not kept beside a text that is cut,
  // so such a body is not parsed at all.
  const KeptText body_text = utf8 ? fit_json_text(body, keep_limit) : KeptText{};
  std::optional<Json> payload;
  if (format == BodyFormat::protobuf) {
    if (looks_like_measurement_batch(body, input.rule.proto)) {
      if (auto batch = decode_payload(body)) {
        out.detection.proto = std::string(kMeasurementBatchKind);
        out.detection.proto_coverage = payload_coverage(batch.value(), body.size());
        if (!out.detection.vendor) out.detection.vendor = "firebase";
        payload = payload_to_json(batch.value());
      } else if (batch.over_budget()) {
        note_over_budget(out.comment, batch.error());
      }
    }
  } else if (body_text.whole) {
    payload = parse_payload(body, format, utf8, input.max_json_depth, out.comment);
  }
  if (payload) out.payload_json = dump_json(*payload);
  payload.reset();  // its text is what is kept

  if (!utf8 && !out.payload_json) {
    out.text = fmt::format("[{} bytes binary]", body.size());
    return out;
  }
  const std::string_view text = utf8 ? body : std::string_view(*out.payload_json);
  const KeptText kept = utf8 ? body_text : fit_json_text(text, keep_limit);
  out.text = std::string(text.substr(0, kept.bytes));
  const char* left_out = nullptr;
  if (!kept.whole) {
    left_out = "text cut";
  } else if (out.payload_json && kept.written + out.payload_json->size() > keep_limit) {
    left_out = "payload left out";
  }
  if (left_out) {
    out.payload_json.reset();
    note_left_out(out.comment, fmt::format("{}: a {}-byte body keeps at most {} bytes of text and payload",
                                           left_out, input.body.size(), keep_limit));
  }
  return out;
}

}  // namespace tessavo::payload
