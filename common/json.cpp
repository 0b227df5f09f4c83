#include "common/json.hpp"

#include <fmt/format.h>

#include <cmath>

namespace tessavo {

std::string dump_json(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

namespace {
struct DepthExceeded {};
}  // namespace

Result<Json> parse_json(std::string_view text, int max_depth) {
  int depth = 0;
  auto limit = [&depth, max_depth](int /*depth*/, Json::parse_event_t event, Json& /*parsed*/) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      if (++depth > max_depth) throw DepthExceeded{};
    } else if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) {
      --depth;
    }
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit);
  } catch (const DepthExceeded&) {
    return make_error(fmt::format("JSON nested deeper than {} levels", max_depth));
  } catch (const Json::exception& e) {
    return make_error(e.what());
  }
}

std::string describe_unexpected(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      double d = value.get<double>();
      // Whole floats print with a trailing ".0", as a typed decoder shows them.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16)
        return fmt::format("floating point `{:.1f}`", d);
      return fmt::format("floating point `{}`", d);
    }
    case Json::value_t::string:
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

}  // namespace tessavo
