#pragma once
// What a browse reports, and the stream that carries it from the daemon to its reader.
#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessavo::android::mdns {

struct SearchStarted {
  std::string service_type;
};
struct ServiceFound {
  std::string service_type;
  std::string instance;  // the full instance name: "adb-R58M-x._adb-tls-pairing._tcp.local."
};
struct ServiceResolved {
  std::string instance;
  std::string host;  // the name the SRV record gives: "Android.local."
  std::uint16_t port = 0;
  // In the order the answers brought them, without repeats.
  std::vector<boost::asio::ip::address> addresses;
  std::vector<std::string> txt;
};
struct ServiceRemoved {
  std::string service_type;
  std::string instance;
};
struct SearchStopped {
  std::string service_type;
};
using ServiceEvent =
    std::variant<SearchStarted, ServiceFound, ServiceResolved, ServiceRemoved, SearchStopped>;

// A closable queue with one reader: events pushed after close are dropped.
class EventStream {
 public:
  void push(ServiceEvent event);
  void close();
  // Blocks for the next event; nullopt once the stream is closed and empty.
  std::optional<ServiceEvent> next();
  // The same, waiting at most `limit`; nullopt also when nothing came in time.
  std::optional<ServiceEvent> next_for(std::chrono::milliseconds limit);
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ServiceEvent> events_;
  bool closed_ = false;
};

}  // namespace tessavo::android::mdns
