#pragma once
// The multiplexer's messages: a 16-byte little-endian header (length, version, type, tag) and an
// XML property list; device records and results read out of its answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

inline constexpr std::size_t kMuxHeaderSize = 16;
// A device list or a pair record is a few kilobytes; anything near this is not the multiplexer.
inline constexpr std::uint32_t kMaxMuxMessage = 4u << 20;
inline constexpr std::uint32_t kMuxPlistVersion = 1;
inline constexpr std::uint32_t kMuxPlistMessage = 8;

// Multiplexer result numbers.
inline constexpr std::uint64_t kMuxResultOk = 0;
inline constexpr std::uint64_t kMuxResultConnectionRefused = 3;

inline constexpr std::uint16_t kLockdownPort = 62078;

struct MuxHeader {
  std::uint32_t length = 0;  // the whole message, header included
  std::uint32_t version = 0;
  std::uint32_t message = 0;
  std::uint32_t tag = 0;
};

std::string encode_mux_message(std::string_view plist_xml, std::uint32_t tag);
// The header of an answer, checked: a plist message whose length lies within the cap.
Result<MuxHeader> parse_mux_header(std::string_view bytes);

// Requests, as property-list dictionaries. `label` names this client to the multiplexer.
Plist mux_list_devices_request(std::string_view label);
Plist mux_read_pair_record_request(std::string_view label, std::string_view udid);
Plist mux_connect_request(std::string_view label, std::uint32_t device_id, std::uint16_t port);

struct UsbConnection {};
struct NetworkConnection {
  std::string address;  // dotted decimal or RFC 5952 text, without brackets or port
};
struct OtherConnection {
  std::string name;  // as the multiplexer names the type
};
using ConnectionType = std::variant<UsbConnection, NetworkConnection, OtherConnection>;

// One device as the multiplexer lists it.
struct MuxDevice {
  std::string udid;
  std::uint32_t device_id = 0;
  ConnectionType connection;
};

// The "DeviceList" of a ListDevices answer, in order. Records without a udid or a 32-bit device id
// are left out.
Result<std::vector<MuxDevice>> parse_device_list(plist_t answer);
// The device's address from a "NetworkAddress" sockaddr blob (family 2, or 10, 23 or 30 for IPv6).
std::optional<std::string> network_address_text(std::string_view sockaddr_bytes);
// The "Number" of a Result answer.
std::optional<std::uint64_t> mux_result_number(plist_t answer);

}  // namespace tessavo::ios
