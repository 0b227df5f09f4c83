// Fuzz target: arbitrary bytes through the batch decoder. Whatever decodes must re-encode to bytes
// that decode again (under the same record budget: the re-encoding may be shorter) and re-encode
// identically, and must turn into JSON. The seed empty_bundles (300,000 empty bundles) is what the
// record budget is for: decoded whole it passes the fuzzer's memory limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proxy/payload/batch_decoder.hpp"
#include "proxy/payload/batch_encoder.hpp"
#include "proxy/payload/batch_json.hpp"
#include "proxy/payload/decode_budget.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tessavo::payload;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto decoded = decode_payload(body);
  if (!decoded.ok()) return 0;
  std::string encoded = encode_payload(decoded.value());
  if (encoded.size() != encoded_payload_size(decoded.value())) std::abort();
  auto again = decode_payload(encoded, batch_record_budget(size));
  if (!again.ok() || encode_payload(again.value()) != encoded) std::abort();
  (void)payload_coverage(decoded.value(), size);
  (void)tessavo::dump_json(payload_to_json(decoded.value()));
  return 0;
}
