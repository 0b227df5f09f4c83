#pragma once
// Bounds-checked reader of the protobuf wire format. Every read either succeeds or records one fault
// and answers false; the reader never looks past its end.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessavo::payload {

enum class WireType : std::uint32_t {
  varint = 0,
  fixed64 = 1,
  length_delimited = 2,
  start_group = 3,
  end_group = 4,
  fixed32 = 5
};

enum class WireFault : std::uint8_t {
  none,
  key_too_large,
  invalid_wire_type,
  field_number_zero,
  wrong_wire_type,
  lone_end_group,
  mismatched_end_group,
  varint_too_long,
  truncated,
  length_overrun,
  invalid_utf8,
  recursion_limit,
  record_budget,  // not the wire's: the decoded records would pass their budget
};

std::string_view describe(WireFault fault);

class WireReader {
 public:
  WireReader(const std::uint8_t* begin, const std::uint8_t* end) : p_(begin), end_(end) {}

  bool at_end() const { return p_ == end_; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  WireFault fault() const { return fault_; }
  bool fail(WireFault fault) {
    if (fault_ == WireFault::none) fault_ = fault;
    return false;
  }

  bool read_varint(std::uint64_t& value) {
    if (p_ != end_ && *p_ < 0x80) {
      value = *p_++;
      return true;
    }
    return read_varint_slow(value);
  }

  // A field key: the wire type must be 0 to 5 and the field number at least 1.
  bool read_key(std::uint32_t& field, WireType& type) {
    std::uint64_t key;
    if (!read_varint(key)) return false;
    if (key > 0xFFFFFFFFu) return fail(WireFault::key_too_large);
    std::uint32_t wire = static_cast<std::uint32_t>(key & 7);
    if (wire > 5) return fail(WireFault::invalid_wire_type);
    field = static_cast<std::uint32_t>(key >> 3);
    if (field == 0) return fail(WireFault::field_number_zero);
    type = static_cast<WireType>(wire);
    return true;
  }

  bool read_fixed32(std::uint32_t& value) {
    if (remaining() < 4) return fail(WireFault::truncated);
    value = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
            static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24;
    p_ += 4;
    return true;
  }

  bool read_fixed64(std::uint64_t& value) {
    if (remaining() < 8) return fail(WireFault::truncated);
    value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | p_[i];
    p_ += 8;
    return true;
  }

  // The payload of a length-delimited field (its length varint already expected next).
  bool read_length_delimited(std::string_view& bytes) {
    std::uint64_t length;
    if (!read_varint(length)) return false;
    if (length > remaining()) return fail(WireFault::length_overrun);
    bytes = std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(length));
    p_ += length;
    return true;
  }

  // Reads a length prefix and limits the reader to that many bytes; answers the previous end, which
  // restore_end puts back once the nested message is read.
  bool enter_length_delimited(const std::uint8_t*& outer_end) {
    std::uint64_t length;
    if (!read_varint(length)) return false;
    if (length > remaining()) return fail(WireFault::length_overrun);
    outer_end = end_;
    end_ = p_ + length;
    return true;
  }
  void restore_end(const std::uint8_t* outer_end) { end_ = outer_end; }

  // Skips one field that is not in the schema. Needs a budget above zero; a group's inner fields are
  // skipped with one less, so deeply nested groups end in a recursion fault rather than a deep stack.
  bool skip_field(std::uint32_t field, WireType type, int budget);

 private:
  bool read_varint_slow(std::uint64_t& value);
  bool advance(std::uint64_t count) {
    if (count > remaining()) return fail(WireFault::length_overrun);
    p_ += count;
    return true;
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  WireFault fault_ = WireFault::none;
};

}  // namespace tessavo::payload
