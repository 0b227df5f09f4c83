#pragma once
// One discovery of wireless-debugging pairing services: a daemon browsing the pairing service type,
// a receiver thread that tells the application about each resolved service it looks for, and a
// listener for the application-wide stop event. The first such service or the stop event shuts the
// daemon down; services resolved before it has stopped are still reported.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "android/mdns/dns_name.hpp"
#include "android/mdns/mdns_daemon.hpp"
#include "android/mdns/service_events.hpp"
#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace tessavo::android::mdns {

inline constexpr std::string_view kPairingServiceType = "_adb-tls-pairing._tcp.local.";
inline constexpr std::string_view kDeviceFoundEvent = "mdns_device_found";
inline constexpr std::string_view kStopEvent = "stop_mdns_service";

// The address the front end pairs with: the first whose text has no letter "f" (this passes over
// link-local IPv6 addresses), else the first; nothing for an empty set.
std::optional<std::string> choose_address(const std::vector<boost::asio::ip::address>& addresses);

// The payload of kDeviceFoundEvent: [address, port, host], all texts; nothing without an address.
std::optional<Json> device_found_payload(const ServiceResolved& service);

// The name of the pairing service a phone announces under `instance`, the name its pairing QR code
// carries. Refused when `instance` cannot be one label: empty, over 63 bytes, or holding a dot.
Result<DnsName> pairing_service_name(std::string_view instance);

// Requests a shutdown at most once, whoever asks first: the receiver loop or the stop listener.
class StopOnce {
 public:
  explicit StopOnce(std::function<void()> shutdown) : shutdown_(std::move(shutdown)) {}
  void trigger() {
    if (!stopped_.exchange(true)) shutdown_();
  }

 private:
  std::atomic<bool> stopped_{false};
  std::function<void()> shutdown_;
};

// Reads `stream` until it is closed and empty. Each resolved service with an address, and named
// `wanted` when that is given, is emitted as kDeviceFoundEvent and then triggers `stop`; other events
// are dropped. Emitting failures are ignored.
void run_receiver_loop(EventStream& stream, EventSink& sink, StopOnce& stop,
                       const std::optional<DnsName>& wanted = std::nullopt);

// Starts one discovery of the service named `wanted`, or of every pairing service without it; it then
// runs by itself. Fails, naming the cause, when the daemon, the browse or the receiver thread cannot
// start; nothing is left running or listening then. The listener for kStopEvent is in place before
// this returns and is removed when the receiver thread ends.
Status start_discovery(std::shared_ptr<EventSink> sink, std::shared_ptr<EventSource> source,
                       DaemonOptions options = {}, std::optional<DnsName> wanted = std::nullopt);

}  // namespace tessavo::android::mdns
