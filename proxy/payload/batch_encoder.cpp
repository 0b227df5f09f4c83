#include "proxy/payload/batch_encoder.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace tessavo::payload {
namespace {

std::size_t varint_size(std::uint64_t value) {
  return static_cast<std::size_t>((std::bit_width(value | 1) + 6) / 7);
}
std::size_t key_size(std::uint32_t field) {
  return varint_size(static_cast<std::uint64_t>(field) << 3);
}

std::uint64_t sign_extend(std::int32_t value) {
  return static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
}

// Every message lists its fields once, in tag order, to a sink that either measures or writes.
template <typename Sink>
void visit(const Payload& m, Sink& sink);
template <typename Sink>
void visit(const Bundle& m, Sink& sink);

template <typename Sink>
void visit(const AudienceTimestamp& m, Sink& s) {
  if (m.field1) s.varint(1, m.field1);
  if (m.timestamp) s.varint(2, m.timestamp);
}

template <typename Sink>
void visit(const AudienceData& m, Sink& s) {
  if (m.results) s.varint(1, m.results);
  if (m.status) s.varint(2, m.status);
  if (m.field3) s.message(3, *m.field3);
}

template <typename Sink>
void visit(const AudienceMembership& m, Sink& s) {
  if (m.audience_id) s.varint(1, m.audience_id);
  if (m.current_data) s.message(2, *m.current_data);
  if (m.previous_data) s.message(3, *m.previous_data);
  if (m.new_audience) s.varint(4, 1);
}

template <typename Sink>
void visit(const Item& m, Sink& s);

template <typename Sink>
void visit(const Parameter& m, Sink& s) {
  if (!m.name.empty()) s.bytes(1, m.name);
  if (m.string_value) s.bytes(2, *m.string_value);
  if (m.int_value) s.varint(3, *m.int_value);
  if (m.float_value) s.fixed32(4, std::bit_cast<std::uint32_t>(*m.float_value));
  if (m.double_value) s.fixed64(5, std::bit_cast<std::uint64_t>(*m.double_value));
  for (const Item& item : m.items) s.message(6, item);
}

template <typename Sink>
void visit(const Item& m, Sink& s) {
  for (const Parameter& parameter : m.parameters) s.message(6, parameter);
}

template <typename Sink>
void visit(const Event& m, Sink& s) {
  for (const Parameter& parameter : m.parameters) s.message(1, parameter);
  if (!m.name.empty()) s.bytes(2, m.name);
  if (m.timestamp_millis) s.varint(3, static_cast<std::uint64_t>(m.timestamp_millis));
  if (m.previous_timestamp_millis) s.varint(4, static_cast<std::uint64_t>(m.previous_timestamp_millis));
}

template <typename Sink>
void visit(const Property& m, Sink& s) {
  if (m.set_timestamp_millis) s.varint(1, m.set_timestamp_millis);
  if (!m.name.empty()) s.bytes(2, m.name);
  if (m.string_value) s.bytes(3, *m.string_value);
  if (m.int_value) s.varint(4, *m.int_value);
}

template <typename Sink>
void visit(const Bundle& m, Sink& s) {
  auto u = [&s](std::uint32_t field, std::uint64_t value) {
    if (value) s.varint(field, value);
  };
  auto text = [&s](std::uint32_t field, const std::string& value) {
    if (!value.empty()) s.bytes(field, value);
  };
  u(1, m.protocol_version);
  for (const Event& event : m.events) s.message(2, event);
  for (const Property& property : m.user_properties) s.message(3, property);
  u(4, m.upload_timestamp_millis);
  u(5, m.start_timestamp_millis);
  u(6, m.end_timestamp_millis);
  u(7, m.previous_bundle_start_timestamp_millis);
  text(8, m.platform);
  text(9, m.os_version);
  text(10, m.device_model);
  text(11, m.user_default_language);
  u(12, sign_extend(m.time_zone_offset_minutes));
  text(13, m.app_store);
  text(14, m.app_id);
  text(16, m.app_version);
  u(17, m.gmp_version);
  u(18, m.uploading_gmp_version);
  text(19, m.resettable_device_id);
  u(20, m.ad_services_version);
  text(21, m.app_instance_id);
  u(23, m.bundle_sequential_index);
  text(25, m.gmp_app_id);
  u(26, m.previous_bundle_end_timestamp_millis);
  for (const AudienceMembership& membership : m.audience_memberships) s.message(29, membership);
  text(30, m.firebase_instance_id);
  u(31, m.app_version_major);
  u(32, m.app_version_minor);
  u(33, m.app_version_patch);
  u(35, m.config_version);
  u(46, m.dynamite_version);
  text(52, m.consent_signals);
  u(67, m.target_os_version);
  text(71, m.consent_diagnostics);
  u(72, m.is_dma_region);
  text(73, m.core_platform_services);
  u(77, m.delivery_index);
  u(82, m.batching_timestamp_millis);
}

template <typename Sink>
void visit(const Payload& m, Sink& s) {
  for (const Bundle& bundle : m.bundles) s.message(1, bundle);
}

// Measures encoded lengths. With a cache it also records every nested message's length in the order
// the writer will need them, so no length is computed twice.
struct Measure {
  std::vector<std::size_t>* cache = nullptr;
  std::size_t total = 0;

  void varint(std::uint32_t field, std::uint64_t value) { total += key_size(field) + varint_size(value); }
  void bytes(std::uint32_t field, std::string_view value) {
    total += key_size(field) + varint_size(value.size()) + value.size();
  }
  void fixed32(std::uint32_t field, std::uint32_t) { total += key_size(field) + 4; }
  void fixed64(std::uint32_t field, std::uint64_t) { total += key_size(field) + 8; }
  template <typename Message>
  void message(std::uint32_t field, const Message& m) {
    std::size_t slot = 0;
    if (cache) {
      slot = cache->size();
      cache->push_back(0);
    }
    Measure inner{cache};
    visit(m, inner);
    if (cache) (*cache)[slot] = inner.total;
    total += key_size(field) + varint_size(inner.total) + inner.total;
  }
};

struct Write {
  char* out;
  const std::vector<std::size_t>& lengths;
  std::size_t next_length = 0;

  void raw_varint(std::uint64_t value) {
    while (value >= 0x80) {
      *out++ = static_cast<char>(value | 0x80);
      value >>= 7;
    }
    *out++ = static_cast<char>(value);
  }
  void key(std::uint32_t field, std::uint32_t wire_type) {
    raw_varint(static_cast<std::uint64_t>(field) << 3 | wire_type);
  }
  void little_endian(std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) *out++ = static_cast<char>(value >> (8 * i));
  }

  void varint(std::uint32_t field, std::uint64_t value) {
    key(field, 0);
    raw_varint(value);
  }
  void bytes(std::uint32_t field, std::string_view value) {
    key(field, 2);
    raw_varint(value.size());
    std::memcpy(out, value.data(), value.size());
    out += value.size();
  }
  void fixed32(std::uint32_t field, std::uint32_t value) {
    key(field, 5);
    little_endian(value, 4);
  }
  void fixed64(std::uint32_t field, std::uint64_t value) {
    key(field, 1);
    little_endian(value, 8);
  }
  template <typename Message>
  void message(std::uint32_t field, const Message& m) {
    key(field, 2);
    raw_varint(lengths[next_length++]);
    visit(m, *this);
  }
};

}  // namespace

std::string encode_payload(const Payload& payload) {
  std::vector<std::size_t> lengths;
  Measure measure{&lengths};
  visit(payload, measure);
  std::string out(measure.total, '\0');
  Write write{out.data(), lengths};
  visit(payload, write);
  if (write.out != out.data() + out.size()) throw std::logic_error("encoded length differs from its measure");
  return out;
}

std::size_t encoded_payload_size(const Payload& payload) {
  Measure measure;
  visit(payload, measure);
  return measure.total;
}

double payload_coverage(const Payload& payload, std::size_t body_length) {
  if (body_length == 0) return 0.0;
  return static_cast<double>(encoded_payload_size(payload)) / static_cast<double>(body_length);
}

}  // namespace tessavo::payload
