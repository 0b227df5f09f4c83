#include "android/apk/typed_value.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cstring>

namespace tessavo::android::apk {

namespace {

// Shortest text that reads back as the same float, with ".0" on whole numbers ("16.0", "1.5").
std::string float_text(float value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, error == std::errc() ? end : buffer);
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

// A dimension's or fraction's number: a signed 24-bit mantissa with one of four radix points.
float complex_value(std::uint32_t data) {
  static constexpr float kRadix[] = {1.0f, 1.0f / (1 << 7), 1.0f / (1 << 15), 1.0f / (1 << 23)};
  const auto mantissa = static_cast<std::int32_t>(data & 0xFFFFFF00u) / 256;
  return static_cast<float>(mantissa) * kRadix[(data >> 4) & 0x3];
}

std::string dimension_text(std::uint32_t data) {
  static constexpr const char* kUnits[] = {"px", "dp", "sp", "pt", "in", "mm"};
  const std::uint32_t unit = data & 0xF;
  if (unit >= std::size(kUnits)) return fmt::format("(type 0x05)0x{:x}", data);
  return float_text(complex_value(data)) + kUnits[unit];
}

std::string fraction_text(std::uint32_t data) {
  static constexpr const char* kUnits[] = {"%", "%p"};
  const std::uint32_t unit = data & 0xF;
  if (unit >= std::size(kUnits)) return fmt::format("(type 0x06)0x{:x}", data);
  return float_text(complex_value(data) * 100.0f) + kUnits[unit];
}

}  // namespace

std::string render_typed_value(std::uint8_t type, std::uint32_t data) {
  using namespace value_type;
  switch (type) {
    case kNull:
      return "";
    case kReference:
    case kDynamicReference:
      return fmt::format("@0x{:08x}", data);
    case kAttribute:
    case kDynamicAttribute:
      return fmt::format("?0x{:08x}", data);
    case kFloat:
      return float_text(std::bit_cast<float>(data));
    case kDimension:
      return dimension_text(data);
    case kFraction:
      return fraction_text(data);
    case kIntDecimal:
      return std::to_string(static_cast<std::int32_t>(data));
    case kIntHex:
      return fmt::format("0x{:x}", data);
    case kIntBoolean:
      return data != 0 ? "true" : "false";
    case kColorArgb8:
    case kColorArgb4:
      return fmt::format("#{:08x}", data);
    case kColorRgb8:
    case kColorRgb4:
      return fmt::format("#{:06x}", data & 0xFFFFFF);
    default:
      return fmt::format("(type 0x{:02x})0x{:x}", type, data);
  }
}

}  // namespace tessavo::android::apk
