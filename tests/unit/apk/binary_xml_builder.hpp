#pragma once
// Android binary XML documents written chunk by chunk for the decoder's tests: a string pool in
// UTF-8 or UTF-16, an optional resource map, namespace, element and text nodes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/unit/apk/zip_builder.hpp"

namespace tessavo::android::apk::testing {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

struct Attr {
  std::uint32_t ns = kNone;
  std::uint32_t name = 0;
  std::uint32_t raw = kNone;
  std::uint8_t type = 0x03;
  std::uint32_t data = 0;
};

// A chunk: type, header size, then `header_rest` and `body` (the size is filled in).
inline std::string chunk(std::uint16_t type, std::string_view header_rest, std::string_view body) {
  std::string out;
  put16(out, type);
  put16(out, 8 + header_rest.size());
  put32(out, 8 + header_rest.size() + body.size());
  out += header_rest;
  out += body;
  return out;
}

class BinaryXmlBuilder {
 public:
  explicit BinaryXmlBuilder(bool utf8 = false) : utf8_(utf8) {}

  // The string's index, added on first use.
  std::uint32_t str(const std::string& text) {
    for (std::size_t i = 0; i < strings_.size(); ++i)
      if (strings_[i] == text) return static_cast<std::uint32_t>(i);
    strings_.push_back(text);
    return static_cast<std::uint32_t>(strings_.size() - 1);
  }
  // A new entry even when the same text is already in the pool.
  std::uint32_t add(const std::string& text) {
    strings_.push_back(text);
    return static_cast<std::uint32_t>(strings_.size() - 1);
  }
  // Resource ids of strings 0, 1, ...
  void resource_map(std::vector<std::uint32_t> ids) { ids_ = std::move(ids); }

  void start_namespace(const std::string& prefix, const std::string& uri) {
    nodes_ += node(0x0100, le(str(prefix)) + le(str(uri)));
  }
  void end_namespace(const std::string& prefix, const std::string& uri) {
    nodes_ += node(0x0101, le(str(prefix)) + le(str(uri)));
  }
  void start_element(std::uint32_t ns, std::uint32_t name, const std::vector<Attr>& attrs = {}) {
    std::string body = le(ns) + le(name);
    put16(body, 20);  // attributes start after this structure
    put16(body, 20);
    put16(body, attrs.size());
    put16(body, 0);
    put16(body, 0);
    put16(body, 0);
    for (const auto& a : attrs) {
      body += le(a.ns) + le(a.name) + le(a.raw);
      put16(body, 8);
      body += '\0';
      body += static_cast<char>(a.type);
      put32(body, a.data);
    }
    nodes_ += node(0x0102, body);
  }
  void start_element(const std::string& name, const std::vector<Attr>& attrs = {}) {
    start_element(kNone, str(name), attrs);
  }
  void end_element(std::uint32_t ns, std::uint32_t name) { nodes_ += node(0x0103, le(ns) + le(name)); }
  void end_element(const std::string& name) { end_element(kNone, str(name)); }
  void text(std::uint32_t index) {
    std::string body = le(index);
    put16(body, 8);
    body += '\0';
    body += '\0';
    put32(body, 0);
    nodes_ += node(0x0104, body);
  }
  void raw_chunk(const std::string& bytes) { nodes_ += bytes; }

  std::string string_pool() const {
    std::string offsets, data;
    for (const auto& s : strings_) {
      put32(offsets, data.size());
      if (utf8_) {
        length8(data, utf16_units(s));
        length8(data, s.size());
        data += s;
        data += '\0';
      } else {
        const std::u16string units = to_utf16(s);
        if (units.size() > 0x7FFF) {
          put16(data, 0x8000 | (units.size() >> 16));
          put16(data, units.size() & 0xFFFF);
        } else {
          put16(data, units.size());
        }
        for (char16_t u : units) put16(data, u);
        put16(data, 0);
      }
    }
    while (data.size() % 4) data += '\0';
    std::string header;
    put32(header, strings_.size());
    put32(header, 0);
    put32(header, utf8_ ? 0x100 : 0);
    put32(header, 28 + offsets.size());
    put32(header, 0);
    return chunk(0x0001, header, offsets + data);
  }

  std::string build() const {
    std::string body = string_pool();
    if (!ids_.empty()) {
      std::string map;
      for (auto id : ids_) put32(map, id);
      body += chunk(0x0180, "", map);
    }
    body += nodes_;
    return chunk(0x0003, "", body);
  }

 private:
  static std::string le(std::uint32_t value) {
    std::string out;
    put32(out, value);
    return out;
  }
  static std::string node(std::uint16_t type, const std::string& body) {
    std::string header_rest;
    put32(header_rest, 1);  // line number
    put32(header_rest, kNone);
    return chunk(type, header_rest, body);
  }
  static void length8(std::string& out, std::size_t length) {
    if (length > 0x7F) out += static_cast<char>(0x80 | (length >> 8));
    out += static_cast<char>(length & 0xFF);
  }
  static std::u16string to_utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
      unsigned char c = s[i];
      std::uint32_t cp;
      int extra;
      if (c < 0x80)
        cp = c, extra = 0;
      else if (c < 0xE0)
        cp = c & 0x1F, extra = 1;
      else if (c < 0xF0)
        cp = c & 0x0F, extra = 2;
      else
        cp = c & 0x07, extra = 3;
      for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
      i += 1 + extra;
      if (cp >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(cp);
      }
    }
    return out;
  }
  static std::size_t utf16_units(const std::string& s) { return to_utf16(s).size(); }

  bool utf8_;
  std::vector<std::string> strings_;
  std::vector<std::uint32_t> ids_;
  std::string nodes_;
};

}  // namespace tessavo::android::apk::testing
