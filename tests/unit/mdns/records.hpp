#pragma once
// Building DNS records and responses the way an Android device's pairing service answers.
#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "android/mdns/dns_message.hpp"

namespace tessavo::android::mdns::testing {

inline const std::string kType = "_adb-tls-pairing._tcp.local.";
inline constexpr std::uint32_t kTtl = 120;

inline DnsName name(const std::string& text) {
  return DnsName::from_text(text);
}

inline DnsRecord ptr(const std::string& instance, const std::string& type = kType, std::uint32_t ttl = kTtl) {
  return DnsRecord{name(type), kClassIn, ttl, PtrData{name(instance)}};
}

inline DnsRecord srv(const std::string& instance, const std::string& host, std::uint16_t port) {
  return DnsRecord{name(instance), kClassIn | 0x8000, kTtl, SrvData{0, 0, port, name(host)}};
}

inline DnsRecord txt(const std::string& instance, std::vector<std::string> strings) {
  return DnsRecord{name(instance), kClassIn | 0x8000, kTtl, TxtData{std::move(strings)}};
}

// An A or AAAA record, by the address's kind.
inline DnsRecord address(const std::string& host, const std::string& text) {
  auto parsed = boost::asio::ip::make_address(text);
  if (parsed.is_v4()) return DnsRecord{name(host), kClassIn | 0x8000, kTtl, AData{parsed.to_v4()}};
  return DnsRecord{name(host), kClassIn | 0x8000, kTtl, AaaaData{parsed.to_v6()}};
}

inline DnsMessage response(std::vector<DnsRecord> answers, std::vector<DnsRecord> additionals = {}) {
  DnsMessage message;
  message.header.flags = kResponseFlag | kAuthoritativeFlag;
  message.answers = std::move(answers);
  message.additionals = std::move(additionals);
  return message;
}

}  // namespace tessavo::android::mdns::testing
