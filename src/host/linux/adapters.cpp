#include "src/host/linux/adapters.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tessavo::host::linux_impl {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

// /proc/net/route writes IPv4 addresses as host-order hexadecimal of the network-order value.
std::optional<std::string> route_address(const std::string& hex) {
  if (hex.size() != 8) return std::nullopt;
  unsigned long value = 0;
  try {
    value = std::stoul(hex, nullptr, 16);
  } catch (...) {
    return std::nullopt;
  }
  in_addr address{static_cast<in_addr_t>(value)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return std::string(text);
}

}  // namespace

std::uint32_t iana_type_for(unsigned arp_type, bool wireless) {
  switch (arp_type) {
    case ARPHRD_ETHER:
      return wireless ? iana::kWireless : iana::kEthernet;
    case ARPHRD_LOOPBACK:
      return iana::kLoopback;
    case ARPHRD_PPP:
      return iana::kPpp;
    case ARPHRD_NONE:
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case 823:  // ARPHRD_IP6GRE
      return iana::kTunnel;
    default:
      return iana::kOther;
  }
}

std::map<std::string, std::string> default_gateways(const std::string& route_table) {
  std::map<std::string, std::string> gateways;
  std::istringstream lines(route_table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags_hex, refcnt, use, metric, mask;
    if (!(fields >> iface >> destination >> gateway >> flags_hex >> refcnt >> use >> metric >> mask))
      continue;
    unsigned long flags = 0;
    try {
      flags = std::stoul(flags_hex, nullptr, 16);
    } catch (...) {
      continue;
    }
    constexpr unsigned long kRouteUp = 0x1, kRouteGateway = 0x2;
    if (destination != "00000000" || mask != "00000000" || !(flags & kRouteUp) || !(flags & kRouteGateway))
      continue;
    if (auto address = route_address(gateway); address && !gateways.count(iface)) gateways[iface] = *address;
  }
  return gateways;
}

bool neighbour_resolved(const std::string& arp_table, const std::string& address, const std::string& device) {
  std::istringstream lines(arp_table);
  std::string line;
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string ip, hw_type, flags_hex, hw_address, mask, dev;
    if (!(fields >> ip >> hw_type >> flags_hex >> hw_address >> mask >> dev)) continue;
    if (ip != address || dev != device) continue;
    unsigned long flags = 0;
    try {
      flags = std::stoul(flags_hex, nullptr, 16);
    } catch (...) {
      continue;
    }
    if ((flags & ATF_COM) && hw_address != "00:00:00:00:00:00") return true;
  }
  return false;
}

std::optional<unsigned> default_adapter_index(const std::vector<AdapterSnapshot>& adapters,
                                              const std::string& local_address) {
  bool v6 = local_address.find(':') != std::string::npos;
  for (const auto& adapter : adapters) {
    const auto& addresses = v6 ? adapter.ipv6 : adapter.ipv4;
    for (const auto& address : addresses) {
      if (address == local_address) return adapter.index;
    }
  }
  return std::nullopt;
}

std::vector<NetworkInterface> build_interfaces(const std::vector<AdapterSnapshot>& adapters,
                                               const std::string& route_table, const std::string& arp_table,
                                               std::optional<unsigned> default_index) {
  auto gateways = default_gateways(route_table);
  std::vector<NetworkInterface> result;
  for (const auto& adapter : adapters) {
    NetworkInterface out;
    out.index = std::to_string(adapter.index);
    out.name = adapter.name;
    out.interface_type = interface_type_name(iana_type_for(adapter.arp_type, adapter.wireless));
    out.mac_address = adapter.mac;
    if (!adapter.ipv4.empty()) out.ipv4 = adapter.ipv4.front();
    if (!adapter.ipv6.empty()) out.ipv6 = adapter.ipv6.front();
    auto gateway = gateways.find(adapter.name);
    if (adapter.up && !adapter.ipv4.empty() && gateway != gateways.end() &&
        neighbour_resolved(arp_table, gateway->second, adapter.name)) {
      out.gateway = gateway->second;
    }
    out.is_default = default_index && *default_index == adapter.index;
    result.push_back(std::move(out));
  }
  return result;
}

std::vector<AdapterSnapshot> read_adapters() {
  std::vector<AdapterSnapshot> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  auto find_or_add = [&adapters](const char* name) -> AdapterSnapshot& {
    for (auto& a : adapters) {
      if (a.name == name) return a;
    }
    AdapterSnapshot a;
    a.name = name;
    a.index = ::if_nametoindex(name);
    adapters.push_back(std::move(a));
    return adapters.back();
  };
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    AdapterSnapshot& adapter = find_or_add(entry->ifa_name);
    adapter.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    if (!entry->ifa_addr) continue;
    switch (entry->ifa_addr->sa_family) {
      case AF_PACKET: {
        auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        adapter.mac = format_mac(link->sll_addr, link->sll_halen);
        break;
      }
      case AF_INET:
        adapter.ipv4.push_back(address_text(entry->ifa_addr));
        break;
      case AF_INET6:
        adapter.ipv6.push_back(address_text(entry->ifa_addr));
        break;
      default:
        break;
    }
  }
  ::freeifaddrs(list);
  for (auto& adapter : adapters) {
    std::string sys = "/sys/class/net/" + adapter.name;
    try {
      adapter.arp_type = static_cast<unsigned>(std::stoul(read_file(sys + "/type")));
    } catch (...) {
      adapter.arp_type = 0;
    }
    std::error_code ec;
    adapter.wireless =
        std::filesystem::exists(sys + "/wireless", ec) || std::filesystem::exists(sys + "/phy80211", ec);
  }
  return adapters;
}

std::optional<std::string> outgoing_local_address(bool v6) {
  // Connecting a datagram socket sends nothing; it only asks the routing table for a source.
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_storage remote{};
  socklen_t length;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&remote);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(53);
    inet_pton(AF_INET6, "2001:4860:4860::8888", &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&remote);
    a->sin_family = AF_INET;
    a->sin_port = htons(53);
    inet_pton(AF_INET, "8.8.8.8", &a->sin_addr);
    length = sizeof *a;
  }
  std::optional<std::string> result;
  sockaddr_storage local{};
  socklen_t local_length = sizeof local;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&remote), length) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) {
    result = address_text(reinterpret_cast<sockaddr*>(&local));
  }
  ::close(fd);
  return result;
}

std::vector<NetworkInterface> list_network_interfaces() {
  auto adapters = read_adapters();
  // With no route outward, loopback stands for the local address.
  std::string local = outgoing_local_address(false).value_or("127.0.0.1");
  auto default_index = default_adapter_index(adapters, local);
  if (!default_index) {
    for (bool v6 : {false, true}) {
      if (auto again = outgoing_local_address(v6)) default_index = default_adapter_index(adapters, *again);
      if (default_index) break;
    }
  }
  return build_interfaces(adapters, read_file("/proc/net/route"), read_file("/proc/net/arp"), default_index);
}

}  // namespace tessavo::host::linux_impl
