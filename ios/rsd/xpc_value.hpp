#pragma once
// The values a RemoteXPC message carries. Dictionaries keep the order in which the peer wrote their
// entries, so a reply reads back exactly as it was sent.
#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessavo::ios::rsd {

struct XpcValue;
struct XpcEntry;

struct XpcNull {
  bool operator==(const XpcNull&) const = default;
};
// Nanoseconds since 1970-01-01T00:00:00Z.
struct XpcDate {
  std::int64_t nanoseconds = 0;
  bool operator==(const XpcDate&) const = default;
};
struct XpcData {
  std::string bytes;
  bool operator==(const XpcData&) const = default;
};
struct XpcUuid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const XpcUuid&) const = default;
};
using XpcArray = std::vector<XpcValue>;
using XpcDictionary = std::vector<XpcEntry>;
// A reference to bytes that travel on a stream of their own; the description announces their size.
struct XpcFileTransfer {
  std::uint64_t message_id = 0;
  XpcDictionary description;
  bool operator==(const XpcFileTransfer&) const;
};

using XpcVariant = std::variant<XpcNull, bool, std::int64_t, std::uint64_t, double, XpcDate, XpcData,
                                std::string, XpcUuid, XpcArray, XpcDictionary, XpcFileTransfer>;

struct XpcValue {
  XpcVariant value;

  XpcValue() = default;
  // Any alternative converts implicitly, so that nested values read like literals in code and tests.
  template <typename T>
  requires(!std::same_as<std::remove_cvref_t<T>, XpcValue> && std::is_constructible_v<XpcVariant, T>)
      XpcValue(T&& v)
      : value(std::forward<T>(v)) {}  // NOLINT
  XpcValue(const char* text);         // NOLINT

  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const XpcValue& other) const;
};

struct XpcEntry {
  std::string key;
  XpcValue value;
  bool operator==(const XpcEntry&) const = default;
};

// Defined here, where every alternative is complete: clang compiles the bodies of members
// written inside the class before XpcEntry exists.
inline XpcValue::XpcValue(const char* text) : value(std::string(text)) {}
inline bool XpcValue::operator==(const XpcValue& other) const {
  return value == other.value;
}

inline bool XpcFileTransfer::operator==(const XpcFileTransfer& other) const {
  return message_id == other.message_id && description == other.description;
}

// The member of a dictionary value; null when the value is no dictionary or has no such key.
const XpcValue* xpc_member(const XpcValue& dictionary, std::string_view key);
// Hyphenated lower-case text of a UUID.
std::string xpc_uuid_text(const XpcUuid& uuid);

}  // namespace tessavo::ios::rsd
