#include <winsock2.h>

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <memory>

#include "src/host/windows/adapters.hpp"
#include "src/host/windows/winsock.hpp"

namespace tessavo::host::win {

std::optional<unsigned long> default_adapter_index(const std::vector<AdapterEntry>& adapters,
                                                   const std::string& local_address) {
  bool v6 = local_address.find(':') != std::string::npos;
  for (const auto& adapter : adapters) {
    for (const auto& address : v6 ? adapter.ipv6 : adapter.ipv4) {
      if (address == local_address) return adapter.index;
    }
  }
  return std::nullopt;
}

std::vector<NetworkInterface> build_interfaces(
    const std::vector<AdapterEntry>& adapters, std::optional<unsigned long> default_index,
    const std::function<bool(const AdapterEntry&)>& gateway_answers) {
  std::vector<NetworkInterface> result;
  for (const auto& adapter : adapters) {
    NetworkInterface out;
    out.index = std::to_string(adapter.index);
    out.name = adapter.name;
    out.interface_type = interface_type_name(adapter.if_type);
    out.mac_address = adapter.mac;
    if (!adapter.ipv4.empty()) out.ipv4 = adapter.ipv4.front();
    if (!adapter.ipv6.empty()) out.ipv6 = adapter.ipv6.front();
    if (adapter.up && !adapter.ipv4.empty() && adapter.gateway && gateway_answers(adapter)) {
      out.gateway = *adapter.gateway;
    }
    out.is_default = default_index && *default_index == adapter.index;
    result.push_back(std::move(out));
  }
  return result;
}

namespace {

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace

std::vector<AdapterEntry> read_adapter_table() {
  std::vector<AdapterEntry> adapters;
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_GATEWAYS;
  ULONG size = 16 * 1024;
  std::unique_ptr<unsigned char[]> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  // The table can grow between the size query and the read; a few tries are enough.
  for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer = std::make_unique<unsigned char[]>(size);
    status = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
  }
  if (status != NO_ERROR) return adapters;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()); a; a = a->Next) {
    AdapterEntry entry;
    entry.index = a->IfIndex;
    entry.name = a->AdapterName ? a->AdapterName : "";
    entry.if_type = a->IfType;
    entry.mac = format_mac(a->PhysicalAddress, a->PhysicalAddressLength);
    entry.up = a->OperStatus == IfOperStatusUp;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* address = u->Address.lpSockaddr;
      if (!address) continue;
      if (address->sa_family == AF_INET && u->OnLinkPrefixLength <= 32)
        entry.ipv4.push_back(address_text(address));
      if (address->sa_family == AF_INET6 && u->OnLinkPrefixLength <= 128)
        entry.ipv6.push_back(address_text(address));
    }
    for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
      if (g->Address.lpSockaddr && g->Address.lpSockaddr->sa_family == AF_INET) {
        entry.gateway = address_text(g->Address.lpSockaddr);
        break;
      }
    }
    adapters.push_back(std::move(entry));
  }
  return adapters;
}

std::optional<std::string> outgoing_local_address(bool v6) {
  WinsockSession winsock;
  if (!winsock.ok()) return std::nullopt;
  // Connecting a datagram socket sends nothing; it only asks the routing table for a source.
  SOCKET s = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return std::nullopt;
  sockaddr_storage remote{};
  int length;
  if (v6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&remote);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(53);
    ::inet_pton(AF_INET6, "2001:4860:4860::8888", &a->sin6_addr);
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&remote);
    a->sin_family = AF_INET;
    a->sin_port = htons(53);
    ::inet_pton(AF_INET, "8.8.8.8", &a->sin_addr);
    length = sizeof *a;
  }
  std::optional<std::string> result;
  sockaddr_storage local{};
  int local_length = sizeof local;
  if (::connect(s, reinterpret_cast<sockaddr*>(&remote), length) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &local_length) == 0) {
    result = address_text(reinterpret_cast<sockaddr*>(&local));
  }
  ::closesocket(s);
  return result;
}

bool gateway_answers_arp(const AdapterEntry& adapter) {
  IN_ADDR gateway{}, source{};
  if (!adapter.gateway || adapter.ipv4.empty()) return false;
  if (::inet_pton(AF_INET, adapter.gateway->c_str(), &gateway) != 1) return false;
  if (::inet_pton(AF_INET, adapter.ipv4.front().c_str(), &source) != 1) return false;
  ULONG mac[2] = {};
  ULONG length = 6;
  return ::SendARP(gateway.S_un.S_addr, source.S_un.S_addr, mac, &length) == NO_ERROR;
}

std::vector<NetworkInterface> list_network_interfaces() {
  auto adapters = read_adapter_table();
  auto for_default = read_adapter_table();
  // With no route outward, loopback stands for the local address.
  std::string local = outgoing_local_address(false).value_or("127.0.0.1");
  auto default_index = default_adapter_index(for_default, local);
  if (!default_index) {
    for (bool v6 : {false, true}) {
      if (auto again = outgoing_local_address(v6)) default_index = default_adapter_index(for_default, *again);
      if (default_index) break;
    }
  }
  return build_interfaces(adapters, default_index, gateway_answers_arp);
}

}  // namespace tessavo::host::win
