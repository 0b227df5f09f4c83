#include "android/mdns/discovery.hpp"

#include <system_error>
#include <thread>

namespace tessavo::android::mdns {

std::optional<std::string> choose_address(const std::vector<boost::asio::ip::address>& addresses) {
  if (addresses.empty()) return std::nullopt;
  for (const auto& address : addresses) {
    std::string text = address.to_string();
    if (text.find('f') == std::string::npos) return text;
  }
  return addresses.front().to_string();
}

std::optional<Json> device_found_payload(const ServiceResolved& service) {
  auto address = choose_address(service.addresses);
  if (!address) return std::nullopt;
  return Json::array({*address, std::to_string(service.port), service.host});
}

Result<DnsName> pairing_service_name(std::string_view instance) {
  if (instance.empty()) return make_error("the instance name is empty");
  if (instance.size() > kMaxLabelLength) {
    return make_error("the instance name is " + std::to_string(instance.size()) + " bytes long, over " +
                      std::to_string(kMaxLabelLength));
  }
  if (instance.find('.') != std::string_view::npos) return make_error("the instance name holds a dot");
  DnsName name = DnsName::from_text(kPairingServiceType);
  name.labels.insert(name.labels.begin(), std::string(instance));
  return name;
}

void run_receiver_loop(EventStream& stream, EventSink& sink, StopOnce& stop,
                       const std::optional<DnsName>& wanted) {
  while (auto event = stream.next()) {
    const auto* resolved = std::get_if<ServiceResolved>(&*event);
    if (!resolved) continue;
    // Anyone on the link can announce a pairing service; only the phone knows the name it was given.
    if (wanted && !(DnsName::from_text(resolved->instance) == *wanted)) continue;
    auto payload = device_found_payload(*resolved);
    if (!payload) continue;
    try {
      sink.emit(kDeviceFoundEvent, *payload);
    } catch (...) {
      // The front end not hearing of one service must not end the loop.
    }
    stop.trigger();
  }
}

namespace {

// What the receiver thread owns; released when the thread ends.
struct Receiver {
  std::shared_ptr<EventStream> stream;
  std::shared_ptr<EventSink> sink;
  std::shared_ptr<EventSource> source;
  std::shared_ptr<StopOnce> stop;
  std::uint64_t listener = 0;
  std::optional<DnsName> wanted;
};

void receive(Receiver receiver) {
  try {
    run_receiver_loop(*receiver.stream, *receiver.sink, *receiver.stop, receiver.wanted);
  } catch (...) {
    // Nobody reads the stream any more: the daemon must not browse on.
    receiver.stop->trigger();
  }
  receiver.source->unlisten(receiver.listener);
}

}  // namespace

Status start_discovery(std::shared_ptr<EventSink> sink, std::shared_ptr<EventSource> source,
                       DaemonOptions options, std::optional<DnsName> wanted) {
  if (!sink || !source) return make_error("the application's events are not available");
  auto daemon = MdnsDaemon::create(options);
  if (!daemon.ok()) return make_error(daemon.error());
  auto stream = daemon.value().browse(std::string(kPairingServiceType));
  if (!stream.ok()) {
    (void)daemon.value().shutdown();
    return make_error(stream.error());
  }
  auto stop = std::make_shared<StopOnce>([daemon = daemon.value()]() mutable { (void)daemon.shutdown(); });
  // Listening before the thread starts: a stop emitted right after the command answered is not lost.
  std::uint64_t listener =
      source->listen(std::string(kStopEvent), [stop](const std::string&, const Json&) { stop->trigger(); });
  try {
    std::thread(receive, Receiver{stream.value(), sink, source, stop, listener, std::move(wanted)}).detach();
  } catch (const std::system_error& e) {
    source->unlisten(listener);
    stop->trigger();
    return make_error(std::string("cannot start the receiver thread: ") + e.what());
  }
  return ok_status();
}

}  // namespace tessavo::android::mdns
