// What a browse makes of responses: found, resolved and removed services, the follow-up questions
// for what is missing, and the bounds on what the network can make it hold.
#include "android/mdns/browse_state.hpp"

#include <gtest/gtest.h>

#include "tests/unit/mdns/records.hpp"

namespace tessavo::android::mdns {
namespace {

using namespace testing;

const std::string kInstance = "adb-R58M-x._adb-tls-pairing._tcp.local.";

std::vector<std::string> addresses_of(const ServiceResolved& resolved) {
  std::vector<std::string> out;
  for (const auto& address : resolved.addresses) out.push_back(address.to_string());
  return out;
}

TEST(BrowseState, ResolvesAServiceFromOneFullResponse) {
  BrowseState browse(name(kType));
  auto events = browse.absorb(response(
      {ptr(kInstance)}, {srv(kInstance, "Android.local.", 37123), txt(kInstance, {"v=1"}),
                         address("android.LOCAL.", "fe80::1"), address("Android.local.", "192.168.1.20"),
                         address("Android.local.", "fe80::1"), address("Other.local.", "10.0.0.9")}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<ServiceFound>(events[0]).instance, kInstance);
  const auto& resolved = std::get<ServiceResolved>(events[1]);
  EXPECT_EQ(resolved.instance, kInstance);
  EXPECT_EQ(resolved.host, "Android.local.");
  EXPECT_EQ(resolved.port, 37123);
  // In the order received, once each; host names match whatever their case; other hosts stay out.
  EXPECT_EQ(addresses_of(resolved), (std::vector<std::string>{"fe80::1", "192.168.1.20"}));
  EXPECT_EQ(resolved.txt, std::vector<std::string>{"v=1"});
  EXPECT_TRUE(browse.missing().empty());
  // The same answer again resolves nothing more.
  EXPECT_TRUE(browse
                  .absorb(response({ptr(kInstance)}, {srv(kInstance, "Android.local.", 37123),
                                                      address("Android.local.", "10.0.0.1")}))
                  .empty());
}

TEST(BrowseState, AsksForWhatTheAnswersLeaveOut) {
  BrowseState browse(name(kType));
  EXPECT_EQ(browse.browse_question(), (DnsQuestion{name(kType), record_type::kPtr, kClassIn}));
  EXPECT_TRUE(browse.missing().empty());

  ASSERT_EQ(browse.absorb(response({ptr(kInstance)})).size(), 1u);
  EXPECT_EQ(browse.missing(), (std::vector<DnsQuestion>{{name(kInstance), record_type::kSrv, kClassIn},
                                                        {name(kInstance), record_type::kTxt, kClassIn}}));

  EXPECT_TRUE(browse.absorb(response({srv(kInstance, "Pixel.local.", 40001)})).empty());
  EXPECT_EQ(browse.missing(),
            (std::vector<DnsQuestion>{{name("Pixel.local."), record_type::kA, kClassIn},
                                      {name("Pixel.local."), record_type::kAaaa, kClassIn}}));

  auto events = browse.absorb(response({address("Pixel.local.", "10.0.0.5")}));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ServiceResolved>(events[0]).port, 40001);
  EXPECT_TRUE(browse.missing().empty());
}

TEST(BrowseState, IgnoresOtherTypesAndNamesAndHearsGoodbyes) {
  BrowseState browse(name(kType));
  EXPECT_TRUE(browse
                  .absorb(response({ptr("x._adb-tls-connect._tcp.local.", "_adb-tls-connect._tcp.local."),
                                    ptr("a.b._adb-tls-pairing._tcp.local."),  // not an instance of the type
                                    srv("x._adb-tls-connect._tcp.local.", "h.local.", 1)}))
                  .empty());
  EXPECT_TRUE(browse.absorb(response({ptr(kInstance, kType, 0)})).empty());  // goodbye of an unknown one

  ASSERT_EQ(browse.absorb(response({ptr(kInstance)})).size(), 1u);
  auto gone = browse.absorb(response({ptr(kInstance, kType, 0)}));
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(std::get<ServiceRemoved>(gone[0]).instance, kInstance);
  EXPECT_TRUE(browse.missing().empty());
  // Found again after the goodbye.
  EXPECT_EQ(browse.absorb(response({ptr(kInstance)})).size(), 1u);
}

TEST(BrowseState, HoldsABoundedNumberOfServicesAndAddresses) {
  BrowseState browse(name(kType));
  std::vector<DnsRecord> pointers;
  for (int i = 0; i < 100; ++i) pointers.push_back(ptr("adb-" + std::to_string(i) + "." + kType));
  EXPECT_EQ(browse.absorb(response(pointers)).size(), BrowseState::kMaxInstances);

  std::vector<DnsRecord> records{srv("adb-0." + kType, "Flood.local.", 5555)};
  for (int i = 0; i < 100; ++i) records.push_back(address("Flood.local.", "10.0.1." + std::to_string(i)));
  auto events = browse.absorb(response(records));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ServiceResolved>(events[0]).addresses.size(), BrowseState::kMaxAddressesPerHost);
}

}  // namespace
}  // namespace tessavo::android::mdns
