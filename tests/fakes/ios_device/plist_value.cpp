#include "tests/fakes/ios_device/plist_value.hpp"

#include <cstdlib>
#include <cstring>

namespace tessavo::fakes {
namespace {

std::string take_buffer(char* data, std::uint32_t length) {
  std::string out = data ? std::string(data, length) : std::string();
  std::free(data);
  return out;
}

}  // namespace

std::string PlistValue::to_xml() const {
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(node_, &data, &length);
  return take_buffer(data, length);
}

std::string PlistValue::to_binary() const {
  char* data = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node_, &data, &length);
  return take_buffer(data, length);
}

std::optional<PlistValue> PlistValue::parse(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t node = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &node);
  if (!node) return std::nullopt;
  return PlistValue(node);
}

std::optional<std::string> string_member(plist_t dict, const char* key) {
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  plist_get_string_val(node, &text);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

std::optional<std::uint64_t> uint_member(plist_t dict, const char* key) {
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return std::nullopt;
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_UINT) return std::nullopt;
  std::uint64_t value = 0;
  plist_get_uint_val(node, &value);
  return value;
}

}  // namespace tessavo::fakes
