#include "src/host/network_interface.hpp"

#include <fmt/format.h>

#include <unordered_map>

namespace tessavo::host {

Json to_json(const NetworkInterface& a) {
  Json j = Json::object();
  j["index"] = a.index;
  j["name"] = a.name;
  j["interface_type"] = a.interface_type;
  j["mac_address"] = a.mac_address;
  j["ipv4"] = a.ipv4;
  j["ipv6"] = a.ipv6;
  j["gateway"] = a.gateway;
  j["is_default"] = a.is_default;
  return j;
}

std::string interface_type_name(std::uint32_t n) {
  static const std::unordered_map<std::uint32_t, const char*> kNames = {
      {1, "Unknown"},
      {6, "Ethernet"},
      {9, "Token Ring"},
      {15, "FDDI"},
      {20, "Basic ISDN"},
      {21, "Primary ISDN"},
      {23, "PPP"},
      {24, "Loopback"},
      {26, "Ethernet 3 megabit"},
      {28, "SLIP"},
      {37, "ATM"},
      {48, "Generic Modem"},
      {53, "Proprietary Virtual/Internal"},
      {62, "Fast Ethernet T"},
      {63, "ISDN"},
      {69, "Fast Ethernet FX"},
      {71, "Wireless IEEE 802.11"},
      {94, "Asymmetric DSL"},
      {95, "Rate Adaptive DSL"},
      {96, "Symmetric DSL"},
      {97, "Very High Data Rate DSL"},
      {114, "IP over ATM"},
      {117, "Gigabit Ethernet"},
      {131, "Tunnel"},
      {143, "Multi-Rate Symmetric DSL"},
      {144, "High Performance Serial Bus"},
      {237, "WMAN"},
      {243, "WWANPP"},
      {244, "WWANPP2"},
      {4294967295u, "CAN"},
  };
  auto it = kNames.find(n);
  if (it != kNames.end()) return it->second;
  return fmt::format("Unknown ({})", n);
}

std::string format_mac(const unsigned char* bytes, std::size_t length) {
  if (length < 6) return "00:00:00:00:00:00";
  return fmt::format("{:02x}:{:02x}:{:02x}:{:02x}:{:02x}:{:02x}", bytes[0], bytes[1], bytes[2], bytes[3],
                     bytes[4], bytes[5]);
}

}  // namespace tessavo::host
