// The discovery's receiver loop over a hand-fed event stream: which address the front end gets,
// which events reach it, and that the daemon is asked to stop exactly once.
#include <gtest/gtest.h>

#include <mutex>

#include "android/mdns/discovery.hpp"

namespace tessavo::android::mdns {
namespace {

std::vector<boost::asio::ip::address> addresses(std::initializer_list<const char*> texts) {
  std::vector<boost::asio::ip::address> out;
  for (const char* text : texts) out.push_back(boost::asio::ip::make_address(text));
  return out;
}

TEST(DeviceFoundPayload, TakesTheFirstAddressWithoutTheLetterF) {
  const struct {
    std::vector<boost::asio::ip::address> addresses;
    std::optional<std::string> chosen;
  } cases[] = {
      {addresses({"192.168.1.20", "fe80::1"}), "192.168.1.20"},
      {addresses({"fe80::1", "192.168.1.20"}), "192.168.1.20"},
      {addresses({"fe80::2", "fe80::1", "ff02::fb"}), "fe80::2"},  // every one has an f: the first
      {addresses({"2001:db8::1", "10.0.0.7"}), "2001:db8::1"},
      {addresses({"fd00::1", "2001:db8::f", "10.0.0.7"}), "10.0.0.7"},
      {addresses({"0:0:0:0:0:0:0:1"}), "::1"},  // the compressed text is what is looked at and sent
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_address(c.addresses), c.chosen);
  }
  ServiceResolved service{"adb-1._adb-tls-pairing._tcp.local.",
                          "Android-2.local.",
                          37123,
                          addresses({"fe80::1", "192.168.1.20"}),
                          {}};
  EXPECT_EQ(device_found_payload(service), Json::array({"192.168.1.20", "37123", "Android-2.local."}));
  service.port = 7;
  service.addresses.clear();
  EXPECT_EQ(device_found_payload(service), std::nullopt);
}

struct RecordingSink final : EventSink {
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex);
    events.push_back(Json::array({std::string(event), payload}));
    if (fail) throw std::runtime_error("the window is gone");
  }
  std::mutex mutex;
  std::vector<Json> events;
  bool fail = false;
};

ServiceResolved resolved(const std::string& host, std::uint16_t port,
                         std::vector<boost::asio::ip::address> addresses) {
  return ServiceResolved{
      "adb-" + host + "._adb-tls-pairing._tcp.local.", host + ".local.", port, std::move(addresses), {}};
}

TEST(ReceiverLoop, EmitsEveryResolvedServiceUntilTheStreamClosesAndStopsOnce) {
  for (bool failing_sink : {false, true}) {
    SCOPED_TRACE(failing_sink ? "emitting fails" : "emitting works");
    EventStream stream;
    stream.push(SearchStarted{"_adb-tls-pairing._tcp.local."});
    stream.push(ServiceFound{"_adb-tls-pairing._tcp.local.", "adb-a._adb-tls-pairing._tcp.local."});
    stream.push(resolved("empty", 1, {}));  // no address: nothing, and no stop
    stream.push(resolved("a", 37123, addresses({"fe80::1", "192.168.1.20"})));
    stream.push(ServiceRemoved{"_adb-tls-pairing._tcp.local.", "adb-a._adb-tls-pairing._tcp.local."});
    stream.push(resolved("b", 40000, addresses({"fe80::9"})));  // resolved before the daemon stopped
    stream.push(SearchStopped{"_adb-tls-pairing._tcp.local."});
    stream.close();

    RecordingSink sink;
    sink.fail = failing_sink;
    int shutdowns = 0;
    StopOnce stop([&] { ++shutdowns; });
    run_receiver_loop(stream, sink, stop);

    EXPECT_EQ(sink.events,
              (std::vector<Json>{
                  Json::array({"mdns_device_found", Json::array({"192.168.1.20", "37123", "a.local."})}),
                  Json::array({"mdns_device_found", Json::array({"fe80::9", "40000", "b.local."})}),
              }));
    EXPECT_EQ(shutdowns, 1);
    stop.trigger();  // a stop event after the first result
    EXPECT_EQ(shutdowns, 1);
  }
}

const std::string kWanted = "TessavoForApps-7K2Q9XW4ZD";

TEST(PairingServiceName, IsTheQrCodesInstanceUnderThePairingType) {
  auto name = pairing_service_name(kWanted);
  ASSERT_TRUE(name.ok()) << name.error();
  EXPECT_EQ(name.value().text(), kWanted + "._adb-tls-pairing._tcp.local.");
  EXPECT_TRUE(pairing_service_name(std::string(63, 'x')).ok());
  const std::pair<std::string, std::string> refused[] = {
      {"", "the instance name is empty"},
      {std::string(64, 'x'), "the instance name is 64 bytes long, over 63"},
      {"TessavoForApps.7K2Q", "the instance name holds a dot"},
  };
  for (const auto& [instance, error] : refused) {
    auto refusal = pairing_service_name(instance);
    ASSERT_FALSE(refusal.ok()) << instance;
    EXPECT_EQ(refusal.error(), error);
  }
}

TEST(ReceiverLoop, ReportsOnlyTheServiceUnderTheWantedName) {
  const struct {
    std::string instance;
    bool reported;
  } cases[] = {
      {kWanted + "._adb-tls-pairing._tcp.local.", true},
      {"tessavoforapps-7k2q9xw4zd._ADB-TLS-pairing._tcp.local.", true},  // DNS names ignore ASCII case
      {"adb-R58M-x._adb-tls-pairing._tcp.local.", false},
      {"TessavoForApps-7K2Q9XW4Z._adb-tls-pairing._tcp.local.", false},
      {kWanted + "0._adb-tls-pairing._tcp.local.", false},
      {"x." + kWanted + "._adb-tls-pairing._tcp.local.", false},
      {kWanted + "._adb-tls-connect._tcp.local.", false},
  };
  const auto wanted = pairing_service_name(kWanted).value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instance);
    EventStream stream;
    stream.push(ServiceResolved{c.instance, "Phone.local.", 37123, addresses({"10.0.0.9"}), {}});
    stream.close();
    RecordingSink sink;
    int shutdowns = 0;
    StopOnce stop([&] { ++shutdowns; });
    run_receiver_loop(stream, sink, stop, wanted);
    EXPECT_EQ(sink.events.size(), c.reported ? 1u : 0u);
    EXPECT_EQ(shutdowns, c.reported ? 1 : 0);
  }
}

TEST(ReceiverLoop, PassesOverOtherServicesThatComeFirstAndStopsOnTheWantedOne) {
  EventStream stream;
  stream.push(resolved("intruder", 41000, addresses({"10.0.0.66"})));
  stream.push(ServiceResolved{
      "adb-Pixel-7._adb-tls-pairing._tcp.local.", "Pixel.local.", 41001, addresses({"10.0.0.67"}), {}});
  stream.push(ServiceResolved{
      kWanted + "._adb-tls-pairing._tcp.local.", "Android.local.", 37999, addresses({"10.0.0.20"}), {}});
  stream.push(resolved("late", 41002, addresses({"10.0.0.68"})));  // before the daemon stopped
  stream.close();
  RecordingSink sink;
  std::optional<std::size_t> emitted_before_shutdown;
  StopOnce stop([&] { emitted_before_shutdown = sink.events.size(); });
  run_receiver_loop(stream, sink, stop, pairing_service_name(kWanted).value());
  EXPECT_EQ(sink.events, std::vector<Json>{Json::array(
                             {"mdns_device_found", Json::array({"10.0.0.20", "37999", "Android.local."})})});
  EXPECT_EQ(emitted_before_shutdown, 1u);
}

TEST(ReceiverLoop, AStopBeforeAnyResultIsTheOnlyShutdown) {
  EventStream stream;
  int shutdowns = 0;
  StopOnce stop([&] { ++shutdowns; });
  stop.trigger();
  stream.push(resolved("late", 5555, addresses({"10.0.0.3"})));
  stream.close();
  RecordingSink sink;
  run_receiver_loop(stream, sink, stop);
  EXPECT_EQ(sink.events.size(), 1u);  // still reported: it came before the stream closed
  EXPECT_EQ(shutdowns, 1);
}

}  // namespace
}  // namespace tessavo::android::mdns
