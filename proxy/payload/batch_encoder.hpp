#pragma once
// Standard protobuf encoding of a decoded Payload, and the coverage measure built on its length.
#include <cstddef>
#include <string>

#include "proxy/payload/measurement_batch.hpp"

namespace tessavo::payload {

// Fields in ascending tag order; implicit-presence fields only when non-zero or non-empty; optional
// and singular message fields whenever set.
std::string encode_payload(const Payload& payload);

// The exact length encode_payload would produce, without writing anything.
std::size_t encoded_payload_size(const Payload& payload);

// How much of a body the schema accounts for: encoded length / body length (0.0 for an empty body).
// Unknown fields, repeats and over-long varints lower it; values that re-encode longer raise it.
double payload_coverage(const Payload& payload, std::size_t body_length);

}  // namespace tessavo::payload
