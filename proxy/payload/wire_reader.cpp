#include "proxy/payload/wire_reader.hpp"

namespace tessavo::payload {

std::string_view describe(WireFault fault) {
  switch (fault) {
    case WireFault::none:
      return "no fault";
    case WireFault::key_too_large:
      return "field key above 4294967295";
    case WireFault::invalid_wire_type:
      return "invalid wire type";
    case WireFault::field_number_zero:
      return "field number 0";
    case WireFault::wrong_wire_type:
      return "wrong wire type";
    case WireFault::lone_end_group:
      return "end-group key without a group";
    case WireFault::mismatched_end_group:
      return "end-group key of another field";
    case WireFault::varint_too_long:
      return "varint longer than 10 bytes";
    case WireFault::truncated:
      return "input ends inside a value";
    case WireFault::length_overrun:
      return "length beyond the end of the enclosing data";
    case WireFault::invalid_utf8:
      return "string is not valid UTF-8";
    case WireFault::recursion_limit:
      return "recursion limit reached";
    case WireFault::record_budget:
      return "record budget spent";
  }
  return "unknown fault";
}

bool WireReader::read_varint_slow(std::uint64_t& value) {
  std::uint64_t result = 0;
  for (int i = 0; i < 10; ++i) {
    if (p_ == end_) return fail(WireFault::truncated);
    std::uint8_t byte = *p_++;
    // The tenth byte holds only the 64th bit.
    if (i == 9 && byte > 1) return fail(WireFault::varint_too_long);
    result |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      value = result;
      return true;
    }
  }
  return fail(WireFault::varint_too_long);
}

bool WireReader::skip_field(std::uint32_t field, WireType type, int budget) {
  if (budget <= 0) return fail(WireFault::recursion_limit);
  switch (type) {
    case WireType::varint: {
      std::uint64_t ignored;
      return read_varint(ignored);
    }
    case WireType::fixed64:
      return advance(8);
    case WireType::fixed32:
      return advance(4);
    case WireType::length_delimited: {
      std::uint64_t length;
      return read_varint(length) && advance(length);
    }
    case WireType::start_group:
      // Every round consumes at least one byte, so this ends with the input.
      for (;;) {
        std::uint32_t inner_field;
        WireType inner_type;
        if (!read_key(inner_field, inner_type)) return false;
        if (inner_type == WireType::end_group) {
          return inner_field == field || fail(WireFault::mismatched_end_group);
        }
        if (!skip_field(inner_field, inner_type, budget - 1)) return false;
      }
    case WireType::end_group:
      return fail(WireFault::lone_end_group);
  }
  return fail(WireFault::invalid_wire_type);
}

}  // namespace tessavo::payload
