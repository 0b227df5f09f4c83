// The querier and the discovery commands against a fake responder on the mDNS group. Runs inside a
// private network namespace whose loopback carries multicast (see CMakeLists.txt); anywhere else it
// skips (under CI fails), so that it never sends to a real network.
#include <net/if.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <set>

#include "android/mdns/discovery.hpp"
#include "common/runtime.hpp"
#include "src/app/dispatcher.hpp"
#include "src/commands/mdns_commands.hpp"
#include "src/shell/events/event_hub.hpp"
#include "tests/support/precondition.hpp"
#include "tests/unit/app/recording_reply.hpp"
#include "tests/unit/mdns/fake_responder.hpp"
#include "tests/unit/mdns/records.hpp"

#include <gtest/gtest.h>

namespace tessavo::android::mdns {
namespace {

using namespace testing;
namespace asio = boost::asio;

const std::string kInstance = "adb-R58M-x._adb-tls-pairing._tcp.local.";

// The shell's event hub, its GUI thread stood in by a one-thread pool, with a record of what was
// emitted and which back-end listeners are in place.
class AppEvents final : public EventSink, public EventSource {
 public:
  AppEvents()
      : hub_([this](std::function<void()> job) { asio::post(gui_, std::move(job)); },
             [](const std::string&, const std::string&, shell::EventHub::Done done) { done(); },
             [] { return std::vector<std::string>{}; }) {}
  ~AppEvents() override { gui_.join(); }

  void emit(std::string_view event, const Json& payload) override {
    {
      std::lock_guard lock(mutex_);
      emitted_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
    hub_.emit(event, payload);
  }
  std::uint64_t listen(std::string event, Listener listener) override {
    std::uint64_t id = hub_.listen(std::move(event), std::move(listener));
    std::lock_guard lock(mutex_);
    listeners_.insert(id);
    return id;
  }
  void unlisten(std::uint64_t id) override {
    hub_.unlisten(id);
    {
      std::lock_guard lock(mutex_);
      listeners_.erase(id);
    }
    changed_.notify_all();
  }

  std::vector<Json> payloads(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : emitted_)
      if (name == event) out.push_back(payload);
    return out;
  }
  bool wait_for_event(const std::string& event, std::size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] {
      std::size_t seen = 0;
      for (const auto& entry : emitted_) seen += entry.first == event;
      return seen >= count;
    });
  }
  bool wait_for_listeners(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return listeners_.size() == count; });
  }
  std::size_t listeners() {
    std::lock_guard lock(mutex_);
    return listeners_.size();
  }

 private:
  asio::thread_pool gui_{1};
  shell::EventHub hub_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> emitted_;
  std::set<std::uint64_t> listeners_;
};

class MdnsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the private namespace's loopback may be there.
    struct if_nameindex* interfaces = if_nameindex();
    bool only_loopback = interfaces != nullptr;
    for (auto* i = interfaces; i && i->if_index != 0; ++i)
      only_loopback = only_loopback && std::string(i->if_name) == "lo";
    if_freenameindex(interfaces);
    REQUIRE_PRECONDITION(only_loopback
                             ? std::nullopt
                             : std::optional<std::string>(
                                   "runs only inside a private network namespace (ctest -R mdns_network)"));
  }

  app::testing::RecordingReply::Answer call(const std::string& command, DaemonOptions options = {},
                                            Json args = Json::object()) {
    app::CommandTable table;
    commands::add_mdns_commands(table, commands::MdnsCommandOptions{options});
    app::Dispatcher dispatcher(std::move(table), runtime_.executor());
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(dispatcher.dispatch(
        app::Invocation{command, std::move(args), {"main", nullptr, events_, events_}, reply}));
    auto answer = reply->wait(kPatience);
    EXPECT_TRUE(answer.has_value()) << command << " was not answered";
    return answer.value_or(app::testing::RecordingReply::Answer{false, "no answer"});
  }

  void expect_started(DaemonOptions options = {}) {
    auto answer = call("discover_network_devices", options);
    EXPECT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, Json(nullptr));
  }

  Runtime runtime_{1};
  std::shared_ptr<AppEvents> events_ = std::make_shared<AppEvents>();
};

// Answers the PTR query with everything at once, as phones do.
FakeResponder::Script full_answer(std::vector<std::string> addresses, std::uint16_t port = 37123) {
  return [=](const DnsQuestion& question) -> std::vector<DnsMessage> {
    if (question.type != record_type::kPtr) return {};
    std::vector<DnsRecord> extra{srv(kInstance, "Android-2.local.", port), txt(kInstance, {"v=1"})};
    for (const std::string& text : addresses) extra.push_back(address("Android-2.local.", text));
    return {response({ptr(kInstance)}, extra)};
  };
}

FakeResponder::Script silent() {
  return [](const DnsQuestion&) { return std::vector<DnsMessage>{}; };
}

TEST_F(MdnsNetwork, TheDaemonBrowsesAndReportsOnItsStream) {
  FakeResponder responder(full_answer({"10.0.0.4"}));
  auto created = MdnsDaemon::create();
  ASSERT_TRUE(created.ok()) << created.error();
  MdnsDaemon daemon = created.value();
  EXPECT_FALSE(daemon.browse("_adb-tls-pairing.local.").ok());
  auto browsed = daemon.browse(kType);
  ASSERT_TRUE(browsed.ok()) << browsed.error();
  EXPECT_FALSE(daemon.browse(kType).ok());  // one browse per daemon
  EventStream& stream = *browsed.value();

  std::vector<ServiceEvent> seen;
  while (seen.empty() || !std::holds_alternative<ServiceResolved>(seen.back())) {
    auto event = stream.next_for(kPatience);
    ASSERT_TRUE(event.has_value()) << "no resolution after " << seen.size() << " events";
    seen.push_back(*event);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(std::get<SearchStarted>(seen[0]).service_type, kType);
  EXPECT_EQ(std::get<ServiceFound>(seen[1]).instance, kInstance);
  const auto& resolved = std::get<ServiceResolved>(seen[2]);
  EXPECT_EQ(resolved.host, "Android-2.local.");
  EXPECT_EQ(resolved.port, 37123);
  EXPECT_EQ(resolved.addresses, std::vector<asio::ip::address>{asio::ip::make_address("10.0.0.4")});
  EXPECT_EQ(resolved.txt, std::vector<std::string>{"v=1"});

  EXPECT_TRUE(daemon.shutdown().ok());
  EXPECT_FALSE(daemon.shutdown().ok());
  std::optional<ServiceEvent> last;
  for (int i = 0; i < 100; ++i) {
    auto event = stream.next_for(kPatience);
    if (!event) break;
    last = event;
  }
  EXPECT_TRUE(stream.closed());
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(std::holds_alternative<SearchStopped>(*last));
}

TEST_F(MdnsNetwork, AFullAnswerIsReportedWithTheAddressTheFrontEndCanUse) {
  const struct {
    std::vector<std::string> addresses;
    std::set<std::string> acceptable;
  } cases[] = {
      {{"192.168.1.20", "fe80::1"}, {"192.168.1.20"}},
      {{"fe80::1", "192.168.1.20"}, {"192.168.1.20"}},
      {{"fe80::1", "fe80::2"}, {"fe80::1"}},
      {{"2001:db8::1", "10.0.0.7"}, {"2001:db8::1", "10.0.0.7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addresses.front() + " first");
    events_ = std::make_shared<AppEvents>();
    FakeResponder responder(full_answer(c.addresses));
    expect_started();
    ASSERT_TRUE(events_->wait_for_event("mdns_device_found"));
    // The first result ends the discovery by itself.
    ASSERT_TRUE(events_->wait_for_listeners(0));
    auto found = events_->payloads("mdns_device_found");
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found[0].size(), 3u);
    EXPECT_TRUE(c.acceptable.count(found[0][0].get<std::string>())) << found[0];
    EXPECT_EQ(found[0][1], "37123");
    EXPECT_EQ(found[0][2], "Android-2.local.");
  }
}

TEST_F(MdnsNetwork, AskedFollowUpQueriesFillInWhatTheFirstAnswerLeftOut) {
  FakeResponder responder([](const DnsQuestion& question) -> std::vector<DnsMessage> {
    if (question.type == record_type::kPtr) return {response({ptr(kInstance)})};
    if (question.type == record_type::kSrv && question.name == name(kInstance))
      return {response({srv(kInstance, "Pixel.local.", 40001)})};
    if (question.type == record_type::kA && question.name == name("Pixel.local."))
      return {response({address("Pixel.local.", "10.0.0.5")})};
    return {};
  });
  expect_started();
  ASSERT_TRUE(events_->wait_for_event("mdns_device_found"));
  EXPECT_EQ(events_->payloads("mdns_device_found").at(0), Json::array({"10.0.0.5", "40001", "Pixel.local."}));
  EXPECT_GE(responder.count(name(kInstance), record_type::kSrv), 1u);
  EXPECT_GE(responder.count(name("Pixel.local."), record_type::kA), 1u);
  EXPECT_TRUE(events_->wait_for_listeners(0));
}

TEST_F(MdnsNetwork, ServicesResolvedBeforeTheDaemonStopsAreAllReported) {
  const std::string second = "adb-9XYZ-y._adb-tls-pairing._tcp.local.";
  FakeResponder responder([&](const DnsQuestion& question) -> std::vector<DnsMessage> {
    if (question.type != record_type::kPtr) return {};
    return {response({ptr(kInstance), ptr(second)},
                     {srv(kInstance, "One.local.", 37001), srv(second, "Two.local.", 37002),
                      address("One.local.", "10.0.0.1"), address("Two.local.", "10.0.0.2")})};
  });
  expect_started();
  ASSERT_TRUE(events_->wait_for_event("mdns_device_found", 2));
  ASSERT_TRUE(events_->wait_for_listeners(0));
  auto found = events_->payloads("mdns_device_found");
  EXPECT_EQ(std::set<Json>(found.begin(), found.end()),
            (std::set<Json>{Json::array({"10.0.0.1", "37001", "One.local."}),
                            Json::array({"10.0.0.2", "37002", "Two.local."})}));
}

TEST_F(MdnsNetwork, ADiscoveryForTheQrCodesNameReportsOnlyThatService) {
  const std::string phone = "TessavoForApps-7K2Q9XW4ZD._adb-tls-pairing._tcp.local.";
  std::atomic<bool> phone_announces = false;
  // Another device answers first, in every response; the phone joins once it has "scanned".
  FakeResponder responder([&](const DnsQuestion& question) -> std::vector<DnsMessage> {
    if (question.type != record_type::kPtr) return {};
    std::vector<DnsMessage> out{response(
        {ptr(kInstance)}, {srv(kInstance, "Other.local.", 41000), address("Other.local.", "10.0.0.66")})};
    if (phone_announces) {
      out.push_back(response({ptr(phone)},
                             {srv(phone, "Android.local.", 37999), address("Android.local.", "10.0.0.20")}));
    }
    return out;
  });
  DaemonOptions quick;
  quick.first_query_interval = std::chrono::milliseconds(100);
  auto started = call("discover_network_devices", quick, {{"instanceName", "TessavoForApps-7K2Q9XW4ZD"}});
  ASSERT_TRUE(started.ok) << started.value;
  // The other device is heard and passed over: the discovery goes on asking.
  ASSERT_TRUE(responder.wait_for(name(kType), record_type::kPtr, 3));
  EXPECT_TRUE(events_->payloads("mdns_device_found").empty());
  EXPECT_EQ(events_->listeners(), 1u);

  phone_announces = true;
  ASSERT_TRUE(events_->wait_for_event("mdns_device_found"));
  ASSERT_TRUE(events_->wait_for_listeners(0));
  EXPECT_EQ(events_->payloads("mdns_device_found"),
            std::vector<Json>{Json::array({"10.0.0.20", "37999", "Android.local."})});
}

TEST_F(MdnsNetwork, AnInstanceNameThatCannotBeOneLabelIsRefused) {
  const std::pair<Json, std::string> cases[] = {
      {"", "the instance name is empty"},
      {"Tessavo.ForApps", "the instance name holds a dot"},
  };
  for (const auto& [instance, cause] : cases) {
    SCOPED_TRACE(instance.dump());
    auto answer = call("discover_network_devices", {}, {{"instanceName", instance}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "invalid args `instanceName` for command `discover_network_devices`: " + cause);
    EXPECT_EQ(events_->listeners(), 0u);
  }
}

TEST_F(MdnsNetwork, StopBeforeAnyAnswerEndsTheDiscoveryAndItsListener) {
  FakeResponder responder(silent());
  DaemonOptions quick;
  quick.first_query_interval = std::chrono::milliseconds(100);
  expect_started(quick);
  // Browsing repeats its query while nothing answers.
  ASSERT_TRUE(responder.wait_for(name(kType), record_type::kPtr, 2));
  EXPECT_EQ(events_->listeners(), 1u);

  auto stopped = call("stop_discovery");
  EXPECT_TRUE(stopped.ok);
  EXPECT_EQ(stopped.value, Json(nullptr));
  EXPECT_EQ(events_->payloads("stop_mdns_service"), std::vector<Json>{Json(nullptr)});
  ASSERT_TRUE(events_->wait_for_listeners(0));
  EXPECT_TRUE(events_->payloads("mdns_device_found").empty());

  // A daemon still browsing would have queried again by now (100, 200, 400, 800 ms apart).
  const std::size_t queries = responder.count(name(kType), record_type::kPtr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_EQ(responder.count(name(kType), record_type::kPtr), queries);
}

TEST_F(MdnsNetwork, OneStopEndsEveryRunningDiscovery) {
  FakeResponder responder(silent());
  expect_started();
  expect_started();
  ASSERT_TRUE(events_->wait_for_listeners(2));
  ASSERT_TRUE(responder.wait_for(name(kType), record_type::kPtr, 2));
  events_->emit("stop_mdns_service", nullptr);  // as the front end emits it
  EXPECT_TRUE(events_->wait_for_listeners(0));
  // Stopping with nothing running is an answer and nothing else.
  auto again = call("stop_discovery");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.value, Json(nullptr));
}

TEST_F(MdnsNetwork, ADiscoveryThatCannotStartRejectsWithItsCause) {
  // Holds the port without letting anyone share it.
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(5399);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);

  DaemonOptions not_multicast, no_such_interface, port_taken;
  not_multicast.group = asio::ip::make_address_v4("127.0.0.1");
  no_such_interface.interface_address = asio::ip::make_address_v4("10.9.8.7");
  port_taken.port = 5399;
  const std::pair<DaemonOptions, std::string> cases[] = {
      {not_multicast, "cannot join the mDNS group 127.0.0.1 on the default interface: "},
      {no_such_interface, "cannot join the mDNS group 224.0.0.251 on 10.9.8.7: "},
      {port_taken, "cannot bind UDP port 5399: "},
  };
  for (const auto& [options, cause] : cases) {
    SCOPED_TRACE(cause);
    auto answer = call("discover_network_devices", options);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.value.is_string()) << answer.value;
    const std::string text = answer.value.get<std::string>();
    EXPECT_EQ(text.rfind("Failed to start network discovery: " + cause, 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Failed to start network discovery: " + cause).size())
        << "no system text";
    EXPECT_EQ(events_->listeners(), 0u);
  }
  ::close(holder);
}

}  // namespace
}  // namespace tessavo::android::mdns
