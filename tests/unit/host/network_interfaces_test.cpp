#include <gtest/gtest.h>
#include <net/if_arp.h>

#include <cstdlib>

#include "src/host/linux/adapters.hpp"
#include "src/host/linux/machine_id.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::host {
namespace {
using namespace linux_impl;

TEST(InterfaceTypeName, NamesKnownNumbersAndShowsOthers) {
  struct Case {
    std::uint32_t number;
    const char* name;
  };
  const Case cases[] = {
      {1, "Unknown"},  {6, "Ethernet"},      {24, "Loopback"},       {71, "Wireless IEEE 802.11"},
      {131, "Tunnel"}, {4294967295u, "CAN"}, {209, "Unknown (209)"}, {0, "Unknown (0)"}};
  for (const auto& c : cases) EXPECT_EQ(interface_type_name(c.number), c.name);
}

TEST(IanaTypeFor, MapsKernelLinkTypes) {
  EXPECT_EQ(iana_type_for(ARPHRD_ETHER, false), iana::kEthernet);
  EXPECT_EQ(iana_type_for(ARPHRD_ETHER, true), iana::kWireless);
  EXPECT_EQ(iana_type_for(ARPHRD_LOOPBACK, false), iana::kLoopback);
  EXPECT_EQ(iana_type_for(ARPHRD_NONE, false), iana::kTunnel);
  EXPECT_EQ(iana_type_for(ARPHRD_PPP, false), iana::kPpp);
  EXPECT_EQ(iana_type_for(9999, false), iana::kOther);
}

const char* kRouteTable =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
    "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t0101000A\t0001\t0\t0\t600\t00000000\t0\t0\t0\n";  // no gateway flag

const char* kArpTable =
    "IP address       HW type     Flags       HW address            Mask     Device\n"
    "192.168.2.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        eth0\n"
    "192.168.2.9      0x1         0x0         00:00:00:00:00:00     *        eth0\n";

TEST(DefaultGateways, ReadsOnlyDefaultRoutesThroughAGateway) {
  auto gateways = default_gateways(kRouteTable);
  ASSERT_EQ(gateways.size(), 1u);
  EXPECT_EQ(gateways["eth0"], "192.168.2.1");
  EXPECT_TRUE(default_gateways("").empty());
  EXPECT_TRUE(default_gateways("header\nbroken line\n").empty());
}

TEST(NeighbourResolved, NeedsACompleteEntryOnTheSameDevice) {
  EXPECT_TRUE(neighbour_resolved(kArpTable, "192.168.2.1", "eth0"));
  EXPECT_FALSE(neighbour_resolved(kArpTable, "192.168.2.1", "wlan0"));
  EXPECT_FALSE(neighbour_resolved(kArpTable, "192.168.2.9", "eth0"));
}

std::vector<AdapterSnapshot> sample_adapters() {
  AdapterSnapshot lo{"lo", 1, true, "00:00:00:00:00:00", ARPHRD_LOOPBACK, false, {"127.0.0.1"}, {"::1"}};
  AdapterSnapshot eth{"eth0",
                      2,
                      true,
                      "52:54:00:12:34:56",
                      ARPHRD_ETHER,
                      false,
                      {"192.168.2.10", "192.168.2.11"},
                      {"fe80::5054:ff:fe12:3456"}};
  AdapterSnapshot v6only{"tun0", 5, true, "00:00:00:00:00:00", ARPHRD_NONE, false, {}, {"2001:db8::1"}};
  return {lo, eth, v6only};
}

TEST(BuildInterfaces, FillsEveryMemberByTheRules) {
  auto adapters = sample_adapters();
  auto list =
      build_interfaces(adapters, kRouteTable, kArpTable, default_adapter_index(adapters, "192.168.2.11"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(
      dump_json(to_json(list[1])),
      R"({"index":"2","name":"eth0","interface_type":"Ethernet","mac_address":"52:54:00:12:34:56",)"
      R"("ipv4":"192.168.2.10","ipv6":"fe80::5054:ff:fe12:3456","gateway":"192.168.2.1","is_default":true})");
  EXPECT_EQ(list[0].interface_type, "Loopback");
  EXPECT_FALSE(list[0].is_default);
  // IPv6 only: no IPv4 address and no gateway.
  EXPECT_EQ(list[2].ipv4, "0.0.0.0");
  EXPECT_EQ(list[2].gateway, "0.0.0.0");
  EXPECT_EQ(list[2].ipv6, "2001:db8::1");
  EXPECT_EQ(list[2].interface_type, "Tunnel");
}

TEST(BuildInterfaces, AnAdapterThatIsDownHasNoGateway) {
  auto adapters = sample_adapters();
  adapters[1].up = false;
  auto list = build_interfaces(adapters, kRouteTable, kArpTable, std::nullopt);
  EXPECT_EQ(list[1].gateway, "0.0.0.0");
  for (const auto& adapter : list) EXPECT_FALSE(adapter.is_default);
}

TEST(DefaultAdapterIndex, ComparesWithinOneFamily) {
  auto adapters = sample_adapters();
  EXPECT_EQ(default_adapter_index(adapters, "127.0.0.1"), 1u);
  EXPECT_EQ(default_adapter_index(adapters, "2001:db8::1"), 5u);
  EXPECT_EQ(default_adapter_index(adapters, "10.9.9.9"), std::nullopt);
}

TEST(ListNetworkInterfaces, TheLiveListHasLoopback) {
  auto list = list_network_interfaces();
  bool found = false;
  for (const auto& adapter : list) {
    if (adapter.ipv4 == "127.0.0.1") {
      found = true;
      EXPECT_EQ(adapter.interface_type, "Loopback");
      EXPECT_NE(adapter.index, "0");
    }
  }
  EXPECT_TRUE(found);
}

// Runs inside a fresh network namespace (see the next test): only loopback, no route outward.
TEST(ListNetworkInterfaces, InsideAPrivateNamespace) {
  if (!std::getenv("TESSAVO_IN_NETNS"))
    GTEST_SKIP() << "runs only inside the namespace made by the test below";
  auto list = list_network_interfaces();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "lo");
  EXPECT_EQ(list[0].ipv4, "127.0.0.1");
  EXPECT_TRUE(list[0].is_default) << "with no route outward, loopback is the default adapter";
  EXPECT_EQ(list[0].gateway, "0.0.0.0");
}

TEST(ListNetworkInterfaces, LoopbackBecomesTheDefaultWithoutANetwork) {
  if (std::getenv("TESSAVO_IN_NETNS")) GTEST_SKIP();
  if (std::system("unshare --net true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cannot make a network namespace here";
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = "TESSAVO_IN_NETNS=1 unshare --net sh -c 'ip link set lo up && exec \"" + self +
                        "\" --gtest_filter=ListNetworkInterfaces.InsideAPrivateNamespace' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(MachineId, IsAStableKeyedGuidNeverTheRawId) {
  tessavo::testing::TempDir dir;
  auto file = dir.write("machine-id", "4c4c4544003510488043b4c04f5a4d32\n");
  auto first = machine_id_from({(dir.path() / "missing").string(), file.string()});
  ASSERT_TRUE(first.ok());
  const std::string& id = first.value();
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], '-');
    } else {
      EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])) &&
                  !std::isupper(static_cast<unsigned char>(id[i])));
    }
  }
  EXPECT_EQ(id, machine_guid_for("4c4c4544003510488043b4c04f5a4d32"));
  EXPECT_NE(id.substr(0, 8), "4c4c4544");
  EXPECT_NE(machine_guid_for("4c4c4544003510488043b4c04f5a4d33"), id);

  auto missing = machine_id_from({(dir.path() / "missing").string()});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tessavo::host
