#pragma once
// The mDNS querier ("daemon"): a UDP socket joined to the mDNS group, served by a thread of its
// own, that browses one service type. It repeats the PTR query with a growing interval, asks for
// the SRV, TXT, A and AAAA records that the answers leave out, and reports what it learns on an
// EventStream. Every copy of a daemon handle reaches the same daemon.
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "android/mdns/service_events.hpp"
#include "common/result.hpp"

namespace tessavo::android::mdns {

struct DaemonOptions {
  boost::asio::ip::address_v4 group = boost::asio::ip::make_address_v4("224.0.0.251");
  std::uint16_t port = 5353;
  // The interface to join the group on and send through, by its address; unspecified (0.0.0.0)
  // leaves the choice to the system.
  boost::asio::ip::address_v4 interface_address;
  // The PTR query goes out at once, then after this interval, doubling up to the cap.
  std::chrono::milliseconds first_query_interval{1000};
  std::chrono::milliseconds max_query_interval{60000};
  // A follow-up question is not repeated sooner than this.
  std::chrono::milliseconds follow_up_interval{1000};
};

class DaemonCore;

class MdnsDaemon {
 public:
  // Opens and binds the socket (shared with other mDNS sockets on the port), joins the group and
  // starts the daemon thread. Fails with the step and the system's text.
  static Result<MdnsDaemon> create(DaemonOptions options = {});

  // Starts browsing `service_type` ("_name._tcp.local."). One browse per daemon; fails on a second
  // one, on a malformed type and once shutdown was requested.
  Result<std::shared_ptr<EventStream>> browse(const std::string& service_type);

  // Asks the daemon to stop: its thread closes the socket and ends, and the stream then closes after
  // its remaining events. Fails when shutdown had already been requested.
  Status shutdown();

 private:
  explicit MdnsDaemon(std::shared_ptr<DaemonCore> core) : core_(std::move(core)) {}
  std::shared_ptr<DaemonCore> core_;
};

}  // namespace tessavo::android::mdns
