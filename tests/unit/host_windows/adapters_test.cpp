#include <winsock2.h>

#include <ws2tcpip.h>

#include "src/host/windows/adapters.hpp"
#include "src/host/windows/winsock.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

AdapterEntry adapter(unsigned long index, std::uint32_t type) {
  AdapterEntry a;
  a.index = index;
  a.name = "{ADAPTER-" + std::to_string(index) + "}";
  a.if_type = type;
  a.up = true;
  return a;
}

TEST_CASE("adapter table to interface list") {
  AdapterEntry ethernet = adapter(12, 6);
  ethernet.mac = "00:15:5d:01:02:03";
  ethernet.ipv4 = {"192.0.2.10", "192.0.2.11"};
  ethernet.ipv6 = {"fe80::1", "2001:db8::10"};
  ethernet.gateway = "192.0.2.1";
  AdapterEntry v6_only = adapter(13, 71);
  v6_only.ipv6 = {"2001:db8::20"};
  v6_only.gateway = "192.0.2.1";
  AdapterEntry down = adapter(14, 6);
  down.up = false;
  down.ipv4 = {"198.51.100.5"};
  down.gateway = "198.51.100.1";
  AdapterEntry odd = adapter(0, 209);

  int arp_requests = 0;
  auto list = build_interfaces({ethernet, v6_only, down, odd}, 12ul, [&](const AdapterEntry&) {
    ++arp_requests;
    return true;
  });
  CHECK_EQ(list.size(), 4u);
  if (list.size() != 4) return;
  CHECK_EQ(to_json(list[0]).dump(),
           "{\"index\":\"12\",\"name\":\"{ADAPTER-12}\",\"interface_type\":\"Ethernet\",\"mac_address\":"
           "\"00:15:5d:01:02:03\",\"ipv4\":\"192.0.2.10\",\"ipv6\":\"fe80::1\",\"gateway\":\"192.0.2.1\","
           "\"is_default\":true}");
  CHECK_EQ(list[1].interface_type, "Wireless IEEE 802.11");
  CHECK_EQ(list[1].ipv4, "0.0.0.0");
  CHECK_EQ(list[1].ipv6, "2001:db8::20");
  CHECK_EQ(list[1].gateway, "0.0.0.0");  // no IPv4 address to ask from
  CHECK_EQ(list[2].gateway, "0.0.0.0");  // not up
  CHECK_EQ(list[3].interface_type, "Unknown (209)");
  CHECK_EQ(list[3].index, "0");
  CHECK_EQ(list[3].mac_address, "00:00:00:00:00:00");
  CHECK_EQ(list[3].ipv6, "::");
  CHECK_EQ(arp_requests, 1);
  CHECK(!list[1].is_default && !list[2].is_default && !list[3].is_default);

  auto unanswered = build_interfaces({ethernet}, std::nullopt, [](const AdapterEntry&) { return false; });
  CHECK_EQ(unanswered[0].gateway, "0.0.0.0");
  CHECK(!unanswered[0].is_default);
}

TEST_CASE("default adapter: the first holding the local address, same family") {
  AdapterEntry a = adapter(3, 6), b = adapter(4, 6), lo = adapter(1, 24);
  a.ipv4 = {"192.0.2.10"};
  b.ipv4 = {"192.0.2.10"};
  b.ipv6 = {"2001:db8::1"};
  lo.ipv4 = {"127.0.0.1"};
  CHECK(default_adapter_index({a, b, lo}, "192.0.2.10") == std::optional<unsigned long>(3));
  CHECK(default_adapter_index({a, b, lo}, "2001:db8::1") == std::optional<unsigned long>(4));
  CHECK(default_adapter_index({a, b, lo}, "127.0.0.1") == std::optional<unsigned long>(1));
  CHECK(!default_adapter_index({a, b}, "198.51.100.1").has_value());
}

bool parses(int family, const std::string& text) {
  unsigned char buffer[16];
  return ::inet_pton(family, text.c_str(), buffer) == 1;
}

bool mac_text(const std::string& mac) {
  if (mac.size() != 17) return false;
  for (std::size_t i = 0; i < mac.size(); ++i) {
    bool colon = i % 3 == 2;
    if (colon != (mac[i] == ':')) return false;
    if (!colon && !std::isxdigit(static_cast<unsigned char>(mac[i]))) return false;
    if (std::isupper(static_cast<unsigned char>(mac[i]))) return false;
  }
  return true;
}

TEST_CASE("live adapter listing") {
  WinsockSession winsock;
  auto list = list_network_interfaces();
  CHECK(!list.empty());
  int defaults = 0;
  bool loopback = false;
  for (const auto& a : list) {
    std::cout << "      " << to_json(a).dump() << "\n";
    CHECK(mac_text(a.mac_address));
    CHECK(parses(AF_INET, a.ipv4));
    CHECK(parses(AF_INET6, a.ipv6) && a.ipv6.find('%') == std::string::npos);
    CHECK(parses(AF_INET, a.gateway));
    CHECK(!a.interface_type.empty() && !a.name.empty());
    defaults += a.is_default;
    loopback = loopback || (a.interface_type == "Loopback" && a.ipv4 == "127.0.0.1");
  }
  CHECK(loopback);
  // The default adapter holds the address the system picks for outgoing traffic; without any
  // route outward (the private namespace of scripts/windows-tests) that is the loopback adapter.
  auto v4 = outgoing_local_address(false), v6 = outgoing_local_address(true);
  for (const auto& a : list) {
    if (a.is_default && v4) CHECK(a.ipv4 == *v4);
    if (!v4 && !v6 && a.interface_type == "Loopback") CHECK(a.is_default);
  }
  CHECK_EQ(defaults, 1);
}

}  // namespace
}  // namespace tessavo::host::win
