#include "proxy/payload/batch_decoder.hpp"

#include <fmt/format.h>

#include <bit>
#include <cstring>

#include "proxy/payload/decode_budget.hpp"
#include "proxy/payload/utf8_check.hpp"
#include "proxy/payload/wire_reader.hpp"

namespace tessavo::payload {
namespace {

class BatchDecoder {
 public:
  BatchDecoder(std::string_view body, std::size_t record_budget)
      : reader_(reinterpret_cast<const std::uint8_t*>(body.data()),
                reinterpret_cast<const std::uint8_t*>(body.data()) + body.size()),
        body_size_(body.size()),
        record_budget_(record_budget),
        budget_left_(record_budget) {}

  BudgetedResult<Payload> run() {
    Payload payload;
    if (fields(payload, kDecodeRecursionBudget)) return payload;
    if (reader_.fault() == WireFault::record_budget) {
      return OverBudget{
          fmt::format("the measurement batch needs more than {} bytes of records for its {} bytes",
                      record_budget_, body_size_)};
    }
    return make_error(fmt::format("{} field {}: {}", fault_message_ ? fault_message_ : "Payload",
                                  fault_field_, describe(reader_.fault())));
  }

 private:
  // Remembers the innermost message and field where the fault arose.
  bool located(const char* message, std::uint32_t field) {
    if (!fault_message_) {
      fault_message_ = message;
      fault_field_ = field;
    }
    return false;
  }

  bool expect(WireType actual, WireType wanted) {
    return actual == wanted || reader_.fail(WireFault::wrong_wire_type);
  }

  // Pays for a record before it is made.
  bool charge(std::size_t bytes) {
    if (bytes > budget_left_) return reader_.fail(WireFault::record_budget);
    budget_left_ -= bytes;
    return true;
  }

  bool varint(WireType type, std::uint64_t& value) {
    return expect(type, WireType::varint) && reader_.read_varint(value);
  }
  bool u32(WireType type, std::uint32_t& out) {
    std::uint64_t value;
    if (!varint(type, value)) return false;
    out = static_cast<std::uint32_t>(value);
    return true;
  }
  bool i32(WireType type, std::int32_t& out) {
    std::uint64_t value;
    if (!varint(type, value)) return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return true;
  }
  bool u64(WireType type, std::uint64_t& out) { return varint(type, out); }
  bool i64(WireType type, std::int64_t& out) {
    std::uint64_t value;
    if (!varint(type, value)) return false;
    out = static_cast<std::int64_t>(value);
    return true;
  }
  bool boolean(WireType type, bool& out) {
    std::uint64_t value;
    if (!varint(type, value)) return false;
    out = value != 0;
    return true;
  }
  bool opt_u64(WireType type, std::optional<std::uint64_t>& out) {
    std::uint64_t value;
    if (!varint(type, value)) return false;
    out = value;
    return true;
  }
  bool string(WireType type, std::string& out) {
    std::string_view bytes;
    if (!expect(type, WireType::length_delimited) || !reader_.read_length_delimited(bytes)) return false;
    if (!is_utf8(bytes)) return reader_.fail(WireFault::invalid_utf8);
    if (!charge(bytes.size())) return false;
    out.assign(bytes);
    return true;
  }
  bool opt_string(WireType type, std::optional<std::string>& out) {
    if (!out) out.emplace();
    return string(type, *out);
  }
  bool opt_float(WireType type, std::optional<float>& out) {
    std::uint32_t bits;
    if (!expect(type, WireType::fixed32) || !reader_.read_fixed32(bits)) return false;
    out = std::bit_cast<float>(bits);
    return true;
  }
  bool opt_double(WireType type, std::optional<double>& out) {
    std::uint64_t bits;
    if (!expect(type, WireType::fixed64) || !reader_.read_fixed64(bits)) return false;
    out = std::bit_cast<double>(bits);
    return true;
  }

  // A nested message entered with `budget`; its own fields are read with one less.
  template <typename Message>
  bool message(WireType type, int budget, Message& into) {
    if (!expect(type, WireType::length_delimited)) return false;
    if (budget <= 0) return reader_.fail(WireFault::recursion_limit);
    const std::uint8_t* outer_end;
    if (!reader_.enter_length_delimited(outer_end)) return false;
    bool ok = fields(into, budget - 1);
    reader_.restore_end(outer_end);
    return ok;
  }
  // One more element of a repeated message field.
  template <typename Message>
  bool repeated_message(WireType type, int budget, std::vector<Message>& into) {
    if (!expect(type, WireType::length_delimited) || !charge(sizeof(Message))) return false;
    return message(type, budget, into.emplace_back());
  }
  template <typename Message>
  bool singular_message(WireType type, int budget, std::optional<Message>& into) {
    // Later occurrences merge into the message already read.
    if (!into) {
      if (!expect(type, WireType::length_delimited) || !charge(sizeof(Message))) return false;
      into.emplace();
    }
    return message(type, budget, *into);
  }

  // Reads fields until the current limit. Each overload lists its message's schema.
  template <typename Message, typename Handler>
  bool read_fields(const char* name, int budget, Handler handle) {
    while (!reader_.at_end()) {
      std::uint32_t field = 0;
      WireType type;
      if (!reader_.read_key(field, type)) return located(name, field);
      int handled = handle(field, type);
      bool ok = handled > 0 || (handled < 0 && reader_.skip_field(field, type, budget));
      if (!ok) return located(name, field);
    }
    return true;
  }
  // Handler answers: 1 handled, 0 failed, -1 not in the schema.
  static int as_result(bool ok) { return ok ? 1 : 0; }

  bool fields(Payload& m, int budget) {
    return read_fields<Payload>("Payload", budget, [&](std::uint32_t field, WireType type) {
      if (field == 1) return as_result(repeated_message(type, budget, m.bundles));
      return -1;
    });
  }

  bool fields(Bundle& m, int budget) {
    return read_fields<Bundle>("Bundle", budget, [&](std::uint32_t field, WireType type) {
      switch (field) {
        case 1:
          return as_result(u32(type, m.protocol_version));
        case 2:
          return as_result(repeated_message(type, budget, m.events));
        case 3:
          return as_result(repeated_message(type, budget, m.user_properties));
        case 4:
          return as_result(u64(type, m.upload_timestamp_millis));
        case 5:
          return as_result(u64(type, m.start_timestamp_millis));
        case 6:
          return as_result(u64(type, m.end_timestamp_millis));
        case 7:
          return as_result(u64(type, m.previous_bundle_start_timestamp_millis));
        case 8:
          return as_result(string(type, m.platform));
        case 9:
          return as_result(string(type, m.os_version));
        case 10:
          return as_result(string(type, m.device_model));
        case 11:
          return as_result(string(type, m.user_default_language));
        case 12:
          return as_result(i32(type, m.time_zone_offset_minutes));
        case 13:
          return as_result(string(type, m.app_store));
        case 14:
          return as_result(string(type, m.app_id));
        case 16:
          return as_result(string(type, m.app_version));
        case 17:
          return as_result(u32(type, m.gmp_version));
        case 18:
          return as_result(u32(type, m.uploading_gmp_version));
        case 19:
          return as_result(string(type, m.resettable_device_id));
        case 20:
          return as_result(u32(type, m.ad_services_version));
        case 21:
          return as_result(string(type, m.app_instance_id));
        case 23:
          return as_result(u32(type, m.bundle_sequential_index));
        case 25:
          return as_result(string(type, m.gmp_app_id));
        case 26:
          return as_result(u64(type, m.previous_bundle_end_timestamp_millis));
        case 29:
          return as_result(repeated_message(type, budget, m.audience_memberships));
        case 30:
          return as_result(string(type, m.firebase_instance_id));
        case 31:
          return as_result(u32(type, m.app_version_major));
        case 32:
          return as_result(u32(type, m.app_version_minor));
        case 33:
          return as_result(u32(type, m.app_version_patch));
        case 35:
          return as_result(u64(type, m.config_version));
        case 46:
          return as_result(u32(type, m.dynamite_version));
        case 52:
          return as_result(string(type, m.consent_signals));
        case 67:
          return as_result(u32(type, m.target_os_version));
        case 71:
          return as_result(string(type, m.consent_diagnostics));
        case 72:
          return as_result(u32(type, m.is_dma_region));
        case 73:
          return as_result(string(type, m.core_platform_services));
        case 77:
          return as_result(u32(type, m.delivery_index));
        case 82:
          return as_result(u64(type, m.batching_timestamp_millis));
        default:
          return -1;
      }
    });
  }

  bool fields(Event& m, int budget) {
    return read_fields<Event>("Event", budget, [&](std::uint32_t field, WireType type) {
      switch (field) {
        case 1:
          return as_result(repeated_message(type, budget, m.parameters));
        case 2:
          return as_result(string(type, m.name));
        case 3:
          return as_result(i64(type, m.timestamp_millis));
        case 4:
          return as_result(i64(type, m.previous_timestamp_millis));
        default:
          return -1;
      }
    });
  }

  bool fields(Property& m, int budget) {
    return read_fields<Property>("Property", budget, [&](std::uint32_t field, WireType type) {
      switch (field) {
        case 1:
          return as_result(u64(type, m.set_timestamp_millis));
        case 2:
          return as_result(string(type, m.name));
        case 3:
          return as_result(opt_string(type, m.string_value));
        case 4:
          return as_result(opt_u64(type, m.int_value));
        default:
          return -1;
      }
    });
  }

  bool fields(Parameter& m, int budget) {
    return read_fields<Parameter>("Parameter", budget, [&](std::uint32_t field, WireType type) {
      switch (field) {
        case 1:
          return as_result(string(type, m.name));
        case 2:
          return as_result(opt_string(type, m.string_value));
        case 3:
          return as_result(opt_u64(type, m.int_value));
        case 4:
          return as_result(opt_float(type, m.float_value));
        case 5:
          return as_result(opt_double(type, m.double_value));
        case 6:
          return as_result(repeated_message(type, budget, m.items));
        default:
          return -1;
      }
    });
  }

  bool fields(Item& m, int budget) {
    return read_fields<Item>("Item", budget, [&](std::uint32_t field, WireType type) {
      if (field == 6) return as_result(repeated_message(type, budget, m.parameters));
      return -1;
    });
  }

  bool fields(AudienceMembership& m, int budget) {
    return read_fields<AudienceMembership>(
        "AudienceMembership", budget, [&](std::uint32_t field, WireType type) {
          switch (field) {
            case 1:
              return as_result(u32(type, m.audience_id));
            case 2:
              return as_result(singular_message(type, budget, m.current_data));
            case 3:
              return as_result(singular_message(type, budget, m.previous_data));
            case 4:
              return as_result(boolean(type, m.new_audience));
            default:
              return -1;
          }
        });
  }

  bool fields(AudienceData& m, int budget) {
    return read_fields<AudienceData>("AudienceData", budget, [&](std::uint32_t field, WireType type) {
      switch (field) {
        case 1:
          return as_result(u32(type, m.results));
        case 2:
          return as_result(u32(type, m.status));
        case 3:
          return as_result(singular_message(type, budget, m.field3));
        default:
          return -1;
      }
    });
  }

  bool fields(AudienceTimestamp& m, int budget) {
    return read_fields<AudienceTimestamp>("AudienceTimestamp", budget,
                                          [&](std::uint32_t field, WireType type) {
                                            switch (field) {
                                              case 1:
                                                return as_result(u32(type, m.field1));
                                              case 2:
                                                return as_result(u64(type, m.timestamp));
                                              default:
                                                return -1;
                                            }
                                          });
  }

  WireReader reader_;
  std::size_t body_size_;
  std::size_t record_budget_;
  std::size_t budget_left_;
  const char* fault_message_ = nullptr;
  std::uint32_t fault_field_ = 0;
};

}  // namespace

BudgetedResult<Payload> decode_payload(std::string_view body) {
  return decode_payload(body, batch_record_budget(body.size()));
}

BudgetedResult<Payload> decode_payload(std::string_view body, std::size_t record_budget) {
  return BatchDecoder(body, record_budget).run();
}

}  // namespace tessavo::payload
