#pragma once
// Starting, stopping, querying and reconfiguring the proxy server. At most one server is registered
// in a slot; the application uses the process-wide slot, tests may make their own.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/event_sink.hpp"
#include "common/json.hpp"
#include "common/result.hpp"
#include "proxy/config.hpp"
#include "proxy/installation_settings.hpp"
#include "proxy/state.hpp"
#include "proxy/upstream_client.hpp"

namespace tessavo::proxy {

namespace net {
class ShutdownSender;
}

inline constexpr std::uint16_t kFirstAutoPort = 7777;
inline constexpr std::uint16_t kLastAutoPort = 7788;

// What a start needs besides the configuration.
struct ServerEnvironment {
  boost::asio::any_io_executor io;  // listener, and connections when `loops` is empty
  // Single-threaded event loops that accepted connections are spread over, each loop with its own
  // upstream connections, so that a request never changes thread on its way through.
  std::vector<boost::asio::any_io_executor> loops;
  boost::asio::any_io_executor blocking;  // leaf generation
  // Reads the installation's CA pair and host names; failures reject the start with their text.
  std::function<Result<InstallationSettings>()> installation;
  std::shared_ptr<EventSink> events;          // where `proxy-request` goes; null: entries are only kept
  SinkCallback sink;                          // replaces the standard report through `events` when set
  SinkFlush sink_flush;                       // with `sink`: called after each run of reports
  std::uint16_t first_port = kFirstAutoPort;  // the range that port 0 tries
  std::uint16_t last_port = kLastAutoPort;
  UpstreamOptions upstream;
  std::string route_probe_address = "192.0.2.1";
};

struct ProxyStatus {
  bool running = false;
  std::optional<std::uint16_t> port;
};
Json to_json(const ProxyStatus& status);

struct ProxyServerHandle {
  boost::asio::ip::tcp::endpoint addr;
  std::shared_ptr<LiveConfig> config;
  std::shared_ptr<CaptureSinkHolder> sink;
  std::shared_ptr<EntryBuffer> entries;
  std::shared_ptr<CaptureReporter> reporter;
  std::shared_ptr<net::ShutdownSender> shutdown;
};

class ProxyServerSlot {
 public:
  ProxyServerSlot() = default;
  ~ProxyServerSlot();
  ProxyServerSlot(const ProxyServerSlot&) = delete;
  ProxyServerSlot& operator=(const ProxyServerSlot&) = delete;

  static ProxyServerSlot& process_wide();

  // The bound port; the running server's port when one is registered (the config is then ignored).
  boost::asio::awaitable<Result<std::uint16_t>> start(ProxyConfig config, ServerEnvironment environment);
  // "Proxy stopped (was running on port {})" or "Proxy is not running". The entries of requests
  // answered before have been delivered when it returns (it waits a few seconds at most).
  std::string stop();
  ProxyStatus status() const;
  // "Config reloaded", or the error "Proxy is not running".
  Result<std::string> reload(ProxyConfig config);
  // Waits until the entries and request lines of the requests answered so far have reached the
  // sink, the buffer and standard error, at most `limit`. False only when the time ran out.
  bool deliver_reports(std::chrono::milliseconds limit) const;
  // The running server's buffer, for tests and tools, with the entries answered so far in it.
  std::shared_ptr<EntryBuffer> entries() const;

 private:
  mutable std::mutex mutex_;
  std::optional<ProxyServerHandle> handle_;
};

// Binds host:port, or with port 0 the first free port of [first, last].
Result<boost::asio::ip::tcp::acceptor> bind_listener(boost::asio::any_io_executor executor,
                                                     const boost::asio::ip::address& host, std::uint16_t port,
                                                     std::uint16_t first, std::uint16_t last);

}  // namespace tessavo::proxy
