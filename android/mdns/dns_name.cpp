#include "android/mdns/dns_name.hpp"

#include <algorithm>

namespace tessavo::android::mdns {

namespace {

constexpr std::uint8_t kLabelTypeMask = 0xC0;
constexpr std::uint8_t kPointerType = 0xC0;

// DNS compares names ignoring ASCII case only; other bytes must match exactly.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_label(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

DnsName DnsName::from_text(std::string_view text) {
  DnsName name;
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  while (!text.empty()) {
    std::size_t dot = text.find('.');
    name.labels.emplace_back(text.substr(0, dot));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return name;
}

std::string DnsName::text() const {
  if (labels.empty()) return ".";
  std::string out;
  for (const std::string& label : labels) out += label + ".";
  return out;
}

std::string DnsName::key() const {
  std::string out = text();
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool DnsName::is_child_of(const DnsName& parent) const {
  if (labels.size() != parent.labels.size() + 1) return false;
  return std::equal(parent.labels.begin(), parent.labels.end(), labels.begin() + 1, same_label);
}

bool DnsName::operator==(const DnsName& other) const {
  return std::equal(labels.begin(), labels.end(), other.labels.begin(), other.labels.end(), same_label);
}

Result<DnsName> read_name(std::span<const std::uint8_t> message, std::size_t& offset) {
  DnsName name;
  std::size_t at = offset;
  // Where the part being read began: every pointer must lead before it, so each jump goes further
  // back and a loop cannot form.
  std::size_t part_start = offset;
  std::size_t end_here = 0;
  std::size_t jumps = 0;
  std::size_t wire_length = 0;
  for (;;) {
    if (at >= message.size()) return make_error("name runs past the end of the message");
    const std::uint8_t length = message[at];
    if ((length & kLabelTypeMask) == kPointerType) {
      if (at + 1 >= message.size())
        return make_error("compression pointer cut off by the end of the message");
      const std::size_t target = (std::size_t{length & 0x3Fu} << 8) | message[at + 1];
      if (target >= message.size())
        return make_error("compression pointer to " + std::to_string(target) + " lies outside the message");
      if (target >= part_start)
        return make_error("compression pointer at " + std::to_string(at) + " to " + std::to_string(target) +
                          " does not point back (a loop or a forward pointer)");
      if (jumps == kMaxNameJumps)
        return make_error("name reached through more than " + std::to_string(kMaxNameJumps) +
                          " compression pointers");
      if (jumps++ == 0) end_here = at + 2;
      at = part_start = target;
      continue;
    }
    if ((length & kLabelTypeMask) != 0)
      return make_error("label length " + std::to_string(length) + " is over 63");
    wire_length += 1 + length;
    if (wire_length > kMaxNameLength) return make_error("name longer than 255 bytes");
    if (length == 0) break;
    if (message.size() - at - 1 < length) return make_error("label runs past the end of the message");
    name.labels.emplace_back(reinterpret_cast<const char*>(message.data() + at + 1), length);
    at += 1 + length;
  }
  offset = jumps > 0 ? end_here : at + 1;
  return name;
}

Status write_name(const DnsName& name, std::vector<std::uint8_t>& out) {
  std::size_t wire_length = 1;
  for (const std::string& label : name.labels) {
    if (label.empty()) return make_error("empty label in \"" + name.text() + "\"");
    if (label.size() > kMaxLabelLength) return make_error("label over 63 bytes in \"" + name.text() + "\"");
    wire_length += 1 + label.size();
  }
  if (wire_length > kMaxNameLength) return make_error("name longer than 255 bytes: \"" + name.text() + "\"");
  for (const std::string& label : name.labels) {
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
  return ok_status();
}

}  // namespace tessavo::android::mdns
