#pragma once
// Linux adapter enumeration: a snapshot of the kernel's view, and the pure steps that turn it
// into the answer of the interface listing.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/host/network_interface.hpp"

namespace tessavo::host::linux_impl {

struct AdapterSnapshot {
  std::string name;
  unsigned index = 0;
  bool up = false;  // administratively up and running
  std::string mac = "00:00:00:00:00:00";
  unsigned arp_type = 0;  // ARPHRD_* from sysfs
  bool wireless = false;
  std::vector<std::string> ipv4;  // unicast addresses in the kernel's order
  std::vector<std::string> ipv6;  // compressed, without zone
};

// The IANA interface type for a kernel link type.
std::uint32_t iana_type_for(unsigned arp_type, bool wireless);

// Default-route gateways per interface from the text of /proc/net/route.
std::map<std::string, std::string> default_gateways(const std::string& route_table);

// True when the neighbour table (text of /proc/net/arp) holds a resolved entry for the address
// on that device.
bool neighbour_resolved(const std::string& arp_table, const std::string& address, const std::string& device);

// The adapter that holds the local outgoing address, by the rules of the listing; none when no
// adapter holds it.
std::optional<unsigned> default_adapter_index(const std::vector<AdapterSnapshot>& adapters,
                                              const std::string& local_address);

std::vector<NetworkInterface> build_interfaces(const std::vector<AdapterSnapshot>& adapters,
                                               const std::string& route_table, const std::string& arp_table,
                                               std::optional<unsigned> default_index);

// The live system.
std::vector<AdapterSnapshot> read_adapters();
// The source address the kernel would choose towards the outside; `v6` asks for IPv6.
std::optional<std::string> outgoing_local_address(bool v6);
std::vector<NetworkInterface> list_network_interfaces();

}  // namespace tessavo::host::linux_impl
