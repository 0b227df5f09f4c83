#pragma once
// Strict decoding of app-measurement upload bodies. Unlike a general protobuf library this rejects a
// known field that arrives with another wire type and keeps nothing of fields outside the schema.
#include <cstddef>
#include <string_view>

#include "proxy/payload/budgeted_result.hpp"
#include "proxy/payload/measurement_batch.hpp"

namespace tessavo::payload {

// Budget shared by nested messages and skipped groups: deeper input fails instead of recursing on.
inline constexpr int kDecodeRecursionBudget = 100;

// Decodes the whole body or fails; the error names the fault, the message and the field number. A
// body whose records would pass batch_record_budget(body.size()) (decode_budget.hpp) fails over
// budget, before the record that would pass it is made: two bytes make an empty bundle of 664.
BudgetedResult<Payload> decode_payload(std::string_view body);
// The same under a given budget, in bytes of records.
BudgetedResult<Payload> decode_payload(std::string_view body, std::size_t record_budget);

}  // namespace tessavo::payload
