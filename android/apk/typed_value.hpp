#pragma once
// An attribute's typed value (Res_value) as text: decimal and hexadecimal integers, booleans,
// references "@0x7f010001", theme attributes "?0x7f010001", floats, dimensions, fractions and
// colours. Strings are the caller's: they live in the string pool.
#include <cstdint>
#include <string>

namespace tessavo::android::apk {

namespace value_type {
constexpr std::uint8_t kNull = 0x00;
constexpr std::uint8_t kReference = 0x01;
constexpr std::uint8_t kAttribute = 0x02;
constexpr std::uint8_t kString = 0x03;
constexpr std::uint8_t kFloat = 0x04;
constexpr std::uint8_t kDimension = 0x05;
constexpr std::uint8_t kFraction = 0x06;
constexpr std::uint8_t kDynamicReference = 0x07;
constexpr std::uint8_t kDynamicAttribute = 0x08;
constexpr std::uint8_t kIntDecimal = 0x10;
constexpr std::uint8_t kIntHex = 0x11;
constexpr std::uint8_t kIntBoolean = 0x12;
constexpr std::uint8_t kColorArgb8 = 0x1c;
constexpr std::uint8_t kColorRgb8 = 0x1d;
constexpr std::uint8_t kColorArgb4 = 0x1e;
constexpr std::uint8_t kColorRgb4 = 0x1f;
}  // namespace value_type

// Any type but a string; an unknown type comes out as "(type 0x..)0x..", as aapt shows it.
std::string render_typed_value(std::uint8_t type, std::uint32_t data);

}  // namespace tessavo::android::apk
