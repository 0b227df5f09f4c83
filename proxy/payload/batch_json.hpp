#pragma once
// The JSON form of a decoded Payload that capture entries carry and the vendor view reads: every field
// of every message, present on the wire or not, keys in tag order; unset optionals and absent nested
// messages are null; 64-bit integers stay exact (unsigned ones above 2^63 included).
#include "common/json.hpp"
#include "proxy/payload/measurement_batch.hpp"

namespace tessavo::payload {

Json payload_to_json(const Payload& payload);

// One parameter, with its items and their parameters.
Json parameter_to_json(const Parameter& parameter);

}  // namespace tessavo::payload
