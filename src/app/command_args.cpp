#include "src/app/command_args.hpp"

#include <fmt/format.h>

namespace tessavo::app {
namespace {
const Json kNull = nullptr;
}

void CommandArgs::fail(std::string_view key, std::string_view description) const {
  throw ArgumentError(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, description));
}

const Json& CommandArgs::lookup(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    fail(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                          command_, key));
  }
  const Json& object = std::get<Json>(payload_);
  if (!object.is_object()) return kNull;
  auto it = object.find(std::string(key));
  return it == object.end() ? kNull : *it;
}

const Json& CommandArgs::value(std::string_view key) const {
  return lookup(key);
}

std::string CommandArgs::text(std::string_view key) const {
  const Json& v = lookup(key);
  if (!v.is_string()) fail(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::optional<std::string> CommandArgs::optional_text(std::string_view key) const {
  const Json& v = lookup(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) fail(key, invalid_type(v, "a string"));
  return v.get<std::string>();
}

std::uint64_t CommandArgs::unsigned_in_range(std::string_view key, std::uint64_t max,
                                             std::string_view type_name) const {
  const Json& v = lookup(key);
  // Parsed JSON gives non-negative integers as unsigned; values built in code may be signed.
  if (v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0)) {
    auto n = v.get<std::uint64_t>();
    if (n > max) fail(key, fmt::format("invalid value: integer `{}`, expected {}", n, type_name));
    return n;
  }
  if (v.is_number_integer()) {  // a negative integer
    fail(key, fmt::format("invalid value: integer `{}`, expected {}", v.get<std::int64_t>(), type_name));
  }
  fail(key, invalid_type(v, type_name));
}

std::uint16_t CommandArgs::u16(std::string_view key) const {
  return static_cast<std::uint16_t>(unsigned_in_range(key, 0xFFFF, "u16"));
}

std::uint32_t CommandArgs::u32(std::string_view key) const {
  return static_cast<std::uint32_t>(unsigned_in_range(key, 0xFFFFFFFFu, "u32"));
}

}  // namespace tessavo::app
