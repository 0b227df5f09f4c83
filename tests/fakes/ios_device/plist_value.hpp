#pragma once
// An owned libplist node with value semantics, and the few reads the fake makes of requests.
#include <plist/plist.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::fakes {

class PlistValue {
 public:
  PlistValue() = default;
  explicit PlistValue(plist_t owned) : node_(owned) {}
  PlistValue(const PlistValue& other) : node_(other.node_ ? plist_copy(other.node_) : nullptr) {}
  PlistValue(PlistValue&& other) noexcept : node_(other.release()) {}
  PlistValue& operator=(PlistValue other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~PlistValue() {
    if (node_) plist_free(node_);
  }

  plist_t get() const { return node_; }
  plist_t release() {
    plist_t node = node_;
    node_ = nullptr;
    return node;
  }
  bool empty() const { return node_ == nullptr; }
  plist_type type() const { return node_ ? plist_get_node_type(node_) : PLIST_NONE; }

  std::string to_xml() const;
  std::string to_binary() const;

  // Reads an XML or binary property list; nothing when the bytes are neither.
  static std::optional<PlistValue> parse(std::string_view bytes);
  static PlistValue dictionary() { return PlistValue(plist_new_dict()); }

  // Dictionary helpers; the value is copied in.
  void set(const char* key, plist_t owned) { plist_dict_set_item(node_, key, owned); }
  void set(const char* key, std::string_view text) { set(key, plist_new_string(std::string(text).c_str())); }
  void set(const char* key, const PlistValue& value) { set(key, plist_copy(value.get())); }

 private:
  plist_t node_ = nullptr;
};

// Reads a member of a dictionary node; nothing when missing or of another type.
std::optional<std::string> string_member(plist_t dict, const char* key);
std::optional<std::uint64_t> uint_member(plist_t dict, const char* key);

}  // namespace tessavo::fakes
