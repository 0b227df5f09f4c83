#include "ios/usbmux_codec.hpp"

#include <arpa/inet.h>

#include <limits>

#include "ios/ios_error.hpp"

namespace tessavo::ios {

namespace {

void put_le32(std::string& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

std::uint32_t get_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(k)]);
  return value;
}

Plist base_request(const char* message_type, std::string_view label) {
  Plist request = new_dict();
  dict_set_string(request.get(), "MessageType", message_type);
  dict_set_string(request.get(), "ProgName", label);
  dict_set_string(request.get(), "ClientVersionString", label);
  dict_set_uint(request.get(), "kLibUSBMuxVersion", 3);
  return request;
}

}  // namespace

std::string encode_mux_message(std::string_view plist_xml, std::uint32_t tag) {
  std::string out;
  out.reserve(kMuxHeaderSize + plist_xml.size());
  put_le32(out, static_cast<std::uint32_t>(kMuxHeaderSize + plist_xml.size()));
  put_le32(out, kMuxPlistVersion);
  put_le32(out, kMuxPlistMessage);
  put_le32(out, tag);
  out.append(plist_xml);
  return out;
}

Result<MuxHeader> parse_mux_header(std::string_view bytes) {
  if (bytes.size() < kMuxHeaderSize) return make_error("short multiplexer header");
  MuxHeader header{get_le32(bytes, 0), get_le32(bytes, 4), get_le32(bytes, 8), get_le32(bytes, 12)};
  if (header.length < kMuxHeaderSize || header.length > kMaxMuxMessage) {
    return make_error("multiplexer message length out of range");
  }
  if (header.message != kMuxPlistMessage) return make_error("multiplexer answered with a non-plist message");
  return header;
}

Plist mux_list_devices_request(std::string_view label) {
  return base_request("ListDevices", label);
}

Plist mux_read_pair_record_request(std::string_view label, std::string_view udid) {
  Plist request = base_request("ReadPairRecord", label);
  dict_set_string(request.get(), "PairRecordID", udid);
  return request;
}

Plist mux_connect_request(std::string_view label, std::uint32_t device_id, std::uint16_t port) {
  Plist request = base_request("Connect", label);
  dict_set_uint(request.get(), "DeviceID", device_id);
  // The multiplexer takes the port in network byte order, read as a number.
  dict_set_uint(request.get(), "PortNumber", static_cast<std::uint16_t>((port >> 8) | (port << 8)));
  return request;
}

std::optional<std::string> network_address_text(std::string_view bytes) {
  if (bytes.size() < 2) return std::nullopt;
  const auto family = static_cast<std::uint8_t>(bytes[1]);
  char text[INET6_ADDRSTRLEN] = {};
  if (family == 0x02) {
    if (bytes.size() < 8) return std::nullopt;
    if (inet_ntop(AF_INET, bytes.data() + 4, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
  // IPv6 as Linux (10), Windows (23) and Apple (30) number it.
  if (family == 10 || family == 23 || family == 30) {
    if (bytes.size() < 24) return std::nullopt;
    if (inet_ntop(AF_INET6, bytes.data() + 8, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

namespace {

std::optional<MuxDevice> device_record(plist_t entry) {
  plist_t properties = dict_get(entry, "Properties");
  if (!is_dict(properties)) return std::nullopt;
  auto udid = string_value(dict_get(properties, "SerialNumber"));
  auto id = integer_bits(dict_get(entry, "DeviceID"));
  if (!id) id = integer_bits(dict_get(properties, "DeviceID"));
  if (!udid || !id || *id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  MuxDevice device;
  device.udid = std::move(*udid);
  device.device_id = static_cast<std::uint32_t>(*id);
  const std::string type = string_value(dict_get(properties, "ConnectionType")).value_or("");
  if (type == "USB") {
    device.connection = UsbConnection{};
  } else if (type == "Network") {
    auto blob = data_value(dict_get(properties, "NetworkAddress"));
    auto address = blob ? network_address_text(*blob) : std::nullopt;
    // Without a readable address the record says no more than its type name.
    if (address) {
      device.connection = NetworkConnection{std::move(*address)};
    } else {
      device.connection = OtherConnection{type};
    }
  } else {
    device.connection = OtherConnection{type};
  }
  return device;
}

}  // namespace

Result<std::vector<MuxDevice>> parse_device_list(plist_t answer) {
  plist_t list = dict_get(answer, "DeviceList");
  if (!is_array(list)) return unexpected_response("missing DeviceList in ListDevices response");
  std::vector<MuxDevice> devices;
  const std::uint32_t count = array_size(list);
  for (std::uint32_t i = 0; i < count; ++i) {
    if (auto device = device_record(array_item(list, i))) devices.push_back(std::move(*device));
  }
  return devices;
}

std::optional<std::uint64_t> mux_result_number(plist_t answer) {
  if (string_value(dict_get(answer, "MessageType")) != "Result") return std::nullopt;
  return integer_bits(dict_get(answer, "Number"));
}

}  // namespace tessavo::ios
