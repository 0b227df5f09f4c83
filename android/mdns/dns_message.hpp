#pragma once
// DNS messages as mDNS uses them: pure functions from bytes to records and back. Only the record
// types the pairing-service browse needs are decoded; others are skipped by their length.
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "android/mdns/dns_name.hpp"
#include "common/result.hpp"

namespace tessavo::android::mdns {

namespace record_type {
constexpr std::uint16_t kA = 1;
constexpr std::uint16_t kPtr = 12;
constexpr std::uint16_t kTxt = 16;
constexpr std::uint16_t kAaaa = 28;
constexpr std::uint16_t kSrv = 33;
}  // namespace record_type

constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kResponseFlag = 0x8000;
constexpr std::uint16_t kAuthoritativeFlag = 0x0400;
constexpr std::size_t kHeaderSize = 12;

struct DnsHeader {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  bool is_response() const { return (flags & kResponseFlag) != 0; }
  bool operator==(const DnsHeader&) const = default;
};

// `klass` keeps mDNS's top bit (unicast-response wanted in questions, cache-flush in records).
struct DnsQuestion {
  DnsName name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;
  bool operator==(const DnsQuestion&) const = default;
};

struct PtrData {
  DnsName target;
  bool operator==(const PtrData&) const = default;
};
struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DnsName target;
  bool operator==(const SrvData&) const = default;
};
struct AData {
  boost::asio::ip::address_v4 address;
  bool operator==(const AData&) const = default;
};
struct AaaaData {
  boost::asio::ip::address_v6 address;
  bool operator==(const AaaaData&) const = default;
};
struct TxtData {
  std::vector<std::string> strings;
  bool operator==(const TxtData&) const = default;
};
using RecordData = std::variant<PtrData, SrvData, AData, AaaaData, TxtData>;

// The record type that a record's data stands for.
std::uint16_t type_of(const RecordData& data);

struct DnsRecord {
  DnsName name;
  std::uint16_t klass = kClassIn;
  std::uint32_t ttl = 0;
  RecordData data;
  std::uint16_t type() const { return type_of(data); }
  bool operator==(const DnsRecord&) const = default;
};

struct DnsMessage {
  DnsHeader header;
  std::vector<DnsQuestion> questions;
  std::vector<DnsRecord> answers;
  std::vector<DnsRecord> authorities;
  std::vector<DnsRecord> additionals;
  bool operator==(const DnsMessage&) const = default;
};

// Refused, with the cause: a message shorter than its header or cut off inside any question or
// record, a bad name anywhere (see read_name), record data whose length does not fit its type, and
// a name inside record data that runs past the data's length. Bytes after the last record are
// ignored.
Result<DnsMessage> parse_message(std::span<const std::uint8_t> bytes);

// Names are written plain (no compression). Refused: a name write_name refuses, more than 65535
// entries in a section, TXT strings over 255 bytes, record data over 65535 bytes.
Result<std::vector<std::uint8_t>> write_message(const DnsMessage& message);

}  // namespace tessavo::android::mdns
