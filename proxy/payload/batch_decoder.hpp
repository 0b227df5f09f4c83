#pragma once
// Strict decoding of app-measurement upload bodies. Unlike a general protobuf library this rejects a
// known field that arrives with another wire type and keeps nothing of fields outside the schema.
#include <string_view>

#include "common/result.hpp"
#include "proxy/payload/measurement_batch.hpp"

namespace tessavo::payload {

// Budget shared by nested messages and skipped groups: deeper input fails instead of recursing on.
inline constexpr int kDecodeRecursionBudget = 100;

// Decodes the whole body or fails; the error names the fault, the message and the field number.
Result<Payload> decode_payload(std::string_view body);

}  // namespace tessavo::payload
