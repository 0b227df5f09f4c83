#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "src/host/linux/adapters.hpp"
#include "src/host/linux/machine_id.hpp"
#include "tests/support/precondition.hpp"
#include "tests/support/private_network.hpp"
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

// The adapters a child process lists from inside a network namespace of its own (the test process
// stays where it is): one line per adapter, or the reason the namespace cannot be made here.
struct ChildListing {
  std::optional<std::string> missing;
  std::vector<std::string> adapters;
  bool finished = false;
};

ChildListing list_in_private_network() {
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_ends[0]);
    std::string report;
    if (auto missing = tessavo::testing::enter_private_network()) {
      report = "missing " + *missing + "\n";
    } else {
      for (const auto& adapter : list_network_interfaces()) {
        report += adapter.name + " " + adapter.ipv4 + (adapter.is_default ? " default" : " other") +
                  " gateway " + adapter.gateway + "\n";
      }
      report += "end\n";
    }
    const bool written =
        ::write(pipe_ends[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  ChildListing listing;
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{pipe_ends[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    const ssize_t n = ::read(pipe_ends[0], chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  if (child > 0) {
    ::kill(child, SIGKILL);  // gone already, unless it hangs
    ::waitpid(child, nullptr, 0);
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("missing "))
      listing.missing = line.substr(8);
    else if (line == "end")
      listing.finished = true;
    else
      listing.adapters.push_back(line);
  }
  return listing;
}

TEST(ListNetworkInterfaces, WithoutANetworkLoopbackIsTheOnlyAdapterAndTheDefault) {
  ChildListing listing = list_in_private_network();
  REQUIRE_PRECONDITION(listing.missing);
  ASSERT_TRUE(listing.finished) << "the child process did not report";
  EXPECT_EQ(listing.adapters, std::vector<std::string>{"lo 127.0.0.1 default gateway 0.0.0.0"})
      << "with no route outward, loopback is the default adapter";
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
