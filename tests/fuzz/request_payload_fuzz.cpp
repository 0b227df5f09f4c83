// Fuzz target: a request body with a content type, content encoding and rule kind chosen by the
// first three bytes. The analysis must never fail, its text must always be valid UTF-8, its payload
// valid JSON, and the two together within what the body may keep. It runs with the program's own
// limits: what gzip may decode to grows with the input, so runs stay quick, and the gzip seeds of
// empty bundles and nested empty arrays reach the sizes that once took gigabytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proxy/payload/decode_budget.hpp"
#include "proxy/payload/kept_text.hpp"
#include "proxy/payload/request_payload.hpp"
#include "proxy/payload/utf8_check.hpp"

namespace {

constexpr std::string_view kContentTypes[] = {"", "application/json", "application/x-protobuf", "text/plain",
                                              "application/x-www-form-urlencoded"};
constexpr std::string_view kEncodings[] = {"", "gzip", "GZIP", "br"};
constexpr std::string_view kRuleKinds[] = {"", "firebase_analytics_request", "other_request"};

template <typename T, std::size_t N>
const T& pick(const T (&options)[N], std::uint8_t selector) {
  return options[selector % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavo::payload;
  if (size < 3) return 0;
  RequestPayloadInput input;
  input.content_type = pick(kContentTypes, data[0]);
  input.content_encoding = pick(kEncodings, data[1]);
  // One more choice than kinds: no rule kind at all.
  if (data[2] % 4 != 3) input.rule.proto = std::string(pick(kRuleKinds, data[2]));
  input.body = std::string_view(reinterpret_cast<const char*>(data + 3), size - 3);
  RequestPayload out = decode_request_payload(input);
  if (!is_utf8(out.text)) std::abort();
  if (out.payload_json && !tessavo::parse_json(*out.payload_json, 1024).ok()) std::abort();
  // What the entry keeps stays within its share of the body's size.
  const std::size_t kept =
      fit_json_text(out.text, SIZE_MAX).written + (out.payload_json ? out.payload_json->size() : 0);
  if (kept > kept_text_limit(input.body.size())) std::abort();
  return 0;
}
