#include "tests/fakes/ios_device/plist_json.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tessavo::fakes {
namespace {

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// libplist 2.2 builds integers above INT64_MAX and dates outside its 32-bit constructor only from its own
// XML reader, so those two kinds go through a one-element document.
Result<PlistValue> from_xml_element(const std::string& element, const std::string& where) {
  std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><array>" +
                         element + "</array></plist>";
  plist_t array = nullptr;
  plist_from_xml(document.data(), static_cast<std::uint32_t>(document.size()), &array);
  PlistValue holder(array);
  if (!array || plist_get_node_type(array) != PLIST_ARRAY || plist_array_get_size(array) != 1) {
    return make_error(where + ": libplist did not accept " + element);
  }
  return PlistValue(plist_copy(plist_array_get_item(array, 0)));
}

bool all_digits(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

int number_at(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool leap_year(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// "YYYY-MM-DDTHH:MM:SSZ" with every field in range.
bool valid_date_text(std::string_view text) {
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z') {
    return false;
  }
  if (!all_digits(text, 0, 4) || !all_digits(text, 5, 2) || !all_digits(text, 8, 2) ||
      !all_digits(text, 11, 2) || !all_digits(text, 14, 2) || !all_digits(text, 17, 2)) {
    return false;
  }
  int year = number_at(text, 0, 4), month = number_at(text, 5, 2), day = number_at(text, 8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  int days = kDays[month - 1] + (month == 2 && leap_year(year) ? 1 : 0);
  return day <= days && number_at(text, 11, 2) < 24 && number_at(text, 14, 2) < 60 &&
         number_at(text, 17, 2) < 60;
}

Result<PlistValue> special_value(const std::string& tag, const Json& value, const std::string& where) {
  std::string path = where + "." + tag;
  if (!value.is_string()) return make_error(path + ": " + invalid_type(value, "a string"));
  const auto& text = value.get_ref<const std::string&>();
  if (tag == "$date") {
    if (!valid_date_text(text))
      return make_error(path + ": not a date of the form 2030-01-01T00:00:00Z: " + text);
    return from_xml_element("<date>" + text + "</date>", where);
  }
  if (tag == "$data") {
    auto bytes = decode_base64(text);
    if (!bytes) return make_error(path + ": " + bytes.error());
    return PlistValue(plist_new_data(bytes.value().data(), bytes.value().size()));
  }
  // "$uint"
  if (text.empty() || text.size() > 20 || !all_digits(text, 0, text.size())) {
    return make_error(path + ": not an unsigned decimal integer: " + text);
  }
  errno = 0;
  unsigned long long number = std::strtoull(text.c_str(), nullptr, 10);
  if (errno == ERANGE) return make_error(path + ": larger than 18446744073709551615: " + text);
  if (number > static_cast<unsigned long long>(INT64_MAX)) {
    return from_xml_element(fmt::format("<integer>{}</integer>", number), where);
  }
  return PlistValue(plist_new_uint(number));
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  if (text.size() % 4 != 0) return make_error("base64 length is not a multiple of 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::size_t padding = 0;
    if (i + 4 == text.size()) padding = text[i + 3] != '=' ? 0 : text[i + 2] != '=' ? 1 : 2;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      int digit = j < 4 - padding ? base64_digit(text[i + j]) : 0;
      if (digit < 0) return make_error(fmt::format("invalid base64 character at offset {}", i + j));
      group = (group << 6) | static_cast<std::uint32_t>(digit);
    }
    out.push_back(static_cast<char>(group >> 16));
    if (padding < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

Result<PlistValue> plist_from_json(const Json& value, const std::string& where) {
  switch (value.type()) {
    case Json::value_t::string:
      return PlistValue(plist_new_string(value.get_ref<const std::string&>().c_str()));
    case Json::value_t::boolean:
      return PlistValue(plist_new_bool(value.get<bool>() ? 1 : 0));
    case Json::value_t::number_integer:
      // A negative integer keeps its two's-complement bits; libplist writes it back signed.
      return PlistValue(plist_new_uint(static_cast<std::uint64_t>(value.get<std::int64_t>())));
    case Json::value_t::number_unsigned: {
      auto number = value.get<std::uint64_t>();
      if (number > static_cast<std::uint64_t>(INT64_MAX)) {
        return from_xml_element(fmt::format("<integer>{}</integer>", number), where);
      }
      return PlistValue(plist_new_uint(number));
    }
    case Json::value_t::number_float:
      return PlistValue(plist_new_real(value.get<double>()));
    case Json::value_t::array: {
      PlistValue array(plist_new_array());
      std::size_t index = 0;
      for (const auto& element : value) {
        auto item = plist_from_json(element, fmt::format("{}[{}]", where, index++));
        if (!item) return item;
        plist_array_append_item(array.get(), item.value().release());
      }
      return array;
    }
    case Json::value_t::object: {
      if (value.size() == 1) {
        const std::string& key = value.begin().key();
        if (key == "$date" || key == "$data" || key == "$uint")
          return special_value(key, value.begin().value(), where);
      }
      PlistValue dict = PlistValue::dictionary();
      for (const auto& [key, member] : value.items()) {
        auto item = plist_from_json(member, where + "." + key);
        if (!item) return item;
        dict.set(key.c_str(), item.value().release());
      }
      return dict;
    }
    default:
      return make_error(where + ": " + invalid_type(value, "a property-list value"));
  }
}

}  // namespace tessavo::fakes
