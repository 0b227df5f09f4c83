#pragma once
#include <cstdint>
#include <string>

#include "common/json.hpp"

namespace tessavo::host {

// One network adapter as the front end shows it.
struct NetworkInterface {
  std::string index = "0";
  std::string name;
  std::string interface_type = "Unknown";
  std::string mac_address = "00:00:00:00:00:00";
  std::string ipv4 = "0.0.0.0";
  std::string ipv6 = "::";
  std::string gateway = "0.0.0.0";
  bool is_default = false;
};

Json to_json(const NetworkInterface& adapter);

// The name of an IANA interface type number; "Unknown (n)" for a number without one.
std::string interface_type_name(std::uint32_t iana_type);

// IANA numbers used by the platform layers.
namespace iana {
inline constexpr std::uint32_t kOther = 1;
inline constexpr std::uint32_t kEthernet = 6;
inline constexpr std::uint32_t kPpp = 23;
inline constexpr std::uint32_t kLoopback = 24;
inline constexpr std::uint32_t kWireless = 71;
inline constexpr std::uint32_t kTunnel = 131;
}  // namespace iana

// Six bytes as "aa:bb:cc:dd:ee:ff"; fewer than six bytes give the all-zero address.
std::string format_mac(const unsigned char* bytes, std::size_t length);

}  // namespace tessavo::host
