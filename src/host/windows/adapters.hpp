#pragma once
// The adapter table (GetAdaptersAddresses) as the interface listing answers it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/host/network_interface.hpp"

namespace tessavo::host::win {

// What the listing reads of one adapter of the table.
struct AdapterEntry {
  unsigned long index = 0;  // IPv4 interface index; 0 when the adapter has none
  std::string name;         // the adapter's GUID in braces
  std::uint32_t if_type = 1;
  std::string mac = "00:00:00:00:00:00";
  bool up = false;                     // operational status up
  std::vector<std::string> ipv4;       // unicast, in the table's order
  std::vector<std::string> ipv6;       // compressed, without zone
  std::optional<std::string> gateway;  // the first IPv4 gateway address
};

// The first adapter holding the local address among its addresses of the same family.
std::optional<unsigned long> default_adapter_index(const std::vector<AdapterEntry>& adapters,
                                                   const std::string& local_address);

// The answer of the listing. `gateway_answers` is asked only for an up adapter with an IPv4
// address and a gateway (the ARP request for the gateway from the adapter's first address).
std::vector<NetworkInterface> build_interfaces(
    const std::vector<AdapterEntry>& adapters, std::optional<unsigned long> default_index,
    const std::function<bool(const AdapterEntry&)>& gateway_answers);

// The live system.
std::vector<AdapterEntry> read_adapter_table();
// The source address the system would choose towards the outside; `v6` asks for IPv6.
std::optional<std::string> outgoing_local_address(bool v6);
bool gateway_answers_arp(const AdapterEntry& adapter);
std::vector<NetworkInterface> list_network_interfaces();

}  // namespace tessavo::host::win
