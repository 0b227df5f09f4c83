#include "ios/plist.hpp"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>

#include "ios/plist_nesting.hpp"

namespace tessavo::ios {

namespace {

bool holds_text_with_nul(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_KEY: {
      std::uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      return text == nullptr || std::string_view(text, length).find('\0') != std::string_view::npos;
    }
    case PLIST_ARRAY:
      for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
        if (holds_text_with_nul(plist_array_get_item(node, i))) return true;
      return false;
    case PLIST_DICT: {
      plist_dict_iter iter = nullptr;
      plist_dict_new_iter(node, &iter);
      bool found = false;
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        std::free(key);
        if (value == nullptr) break;
        if (holds_text_with_nul(value)) {
          found = true;
          break;
        }
      }
      std::free(iter);
      return found;
    }
    default:
      return false;
  }
}

}  // namespace

std::optional<Plist> exact_copy(plist_t node) {
  if (holds_text_with_nul(node)) return std::nullopt;
  return Plist(plist_copy(node));
}

Result<Plist> parse_plist(std::string_view bytes) {
  if (bytes.empty()) return make_error("empty property list");
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return make_error("property list too large");
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const bool binary = plist_is_binary(bytes.data(), length) != 0;
  if (binary) {
    const BinaryPlistLimits limits{
        kMaxPlistDepth,
        std::min(kMaxPlistObjects, kMaxPlistObjectsPerByte * bytes.size()),
        std::min(kMaxPlistBytes, kMaxPlistBytesPerByte * bytes.size()),
    };
    auto fits = binary_plist_within(bytes, limits);
    if (!fits.ok()) return make_error("property list " + fits.error());
  } else if (!xml_plist_nesting_within(bytes, kMaxPlistDepth)) {
    return make_error("property list nests too deep or does not hold together");
  }
  plist_t root = nullptr;
  if (binary) {
    plist_from_bin(bytes.data(), length, &root);
  } else {
    plist_from_xml(bytes.data(), length, &root);
  }
  if (root == nullptr)
    return make_error(binary ? "not a valid binary property list" : "not a valid XML property list");
  return Plist(root);
}

Result<std::string> plist_xml(plist_t node) {
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  if (xml == nullptr) return make_error("the property list cannot be written as XML");
  std::string out(xml, length);
  plist_to_xml_free(xml);
  return out;
}

Plist new_dict() {
  return Plist(plist_new_dict());
}

void dict_set_string(plist_t dict, const char* key, std::string_view value) {
  const std::string text(value);
  plist_dict_set_item(dict, key, plist_new_string(text.c_str()));
}

void dict_set_uint(plist_t dict, const char* key, std::uint64_t value) {
  plist_dict_set_item(dict, key, plist_new_uint(value));
}

void dict_set_bool(plist_t dict, const char* key, bool value) {
  plist_dict_set_item(dict, key, plist_new_bool(value ? 1 : 0));
}

void dict_set(plist_t dict, const char* key, Plist value) {
  plist_dict_set_item(dict, key, value.release());
}

bool is_dict(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_DICT;
}

bool is_array(plist_t node) {
  return node != nullptr && plist_get_node_type(node) == PLIST_ARRAY;
}

plist_t dict_get(plist_t dict, const char* key) {
  return is_dict(dict) ? plist_dict_get_item(dict, key) : nullptr;
}

std::optional<std::string> string_value(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  std::uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (text == nullptr) return std::string();
  return std::string(text, length);
}

std::optional<bool> bool_value(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_BOOLEAN) return std::nullopt;
  std::uint8_t value = 0;
  plist_get_bool_val(node, &value);
  return value != 0;
}

std::optional<std::uint64_t> integer_bits(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return value;
}

std::optional<std::string> data_value(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
  std::uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  if (bytes == nullptr) return std::string();
  return std::string(bytes, length);
}

std::optional<std::int64_t> date_unix_seconds(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_DATE) return std::nullopt;
  std::int32_t seconds = 0;
  std::int32_t microseconds = 0;
  plist_get_date_val(node, &seconds, &microseconds);
  // libplist hands out seconds since 2001 in 32 bits; a date outside that range comes back as the
  // x86 "integer indefinite" value and is not a date we can report.
  if (seconds == INT32_MIN) return std::nullopt;
  constexpr std::int64_t kSeconds1970To2001 = 978307200;
  std::int64_t since_1970 = kSeconds1970To2001 + seconds;
  // libplist truncates towards zero; a date before 2001 with a fraction lies one second earlier.
  if (seconds < 0 && microseconds != 0) --since_1970;
  return since_1970;
}

std::uint32_t array_size(plist_t array) {
  return is_array(array) ? plist_array_get_size(array) : 0;
}

plist_t array_item(plist_t array, std::uint32_t index) {
  return index < array_size(array) ? plist_array_get_item(array, index) : nullptr;
}

DictCursor::DictCursor(plist_t dict) {
  if (is_dict(dict)) {
    dict_ = dict;
    plist_dict_new_iter(dict, &iter_);
  }
}

DictCursor::~DictCursor() {
  std::free(iter_);
}

std::optional<std::pair<std::string, plist_t>> DictCursor::next() {
  if (iter_ == nullptr) return std::nullopt;
  char* key = nullptr;
  plist_t value = nullptr;
  plist_dict_next_item(dict_, iter_, &key, &value);
  if (key == nullptr) return std::nullopt;
  std::string name(key);
  std::free(key);
  return std::make_pair(std::move(name), value);
}

std::optional<std::string> next_string_in_array(plist_t array, std::uint32_t& index) {
  const std::uint32_t size = array_size(array);
  while (index < size) {
    auto text = string_value(plist_array_get_item(array, index++));
    if (text) return text;
  }
  return std::nullopt;
}

std::optional<std::string> next_dictionary_key(DictCursor& cursor) {
  auto member = cursor.next();
  if (!member) return std::nullopt;
  return std::move(member->first);
}

}  // namespace tessavo::ios
