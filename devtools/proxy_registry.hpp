#pragma once
// The running DevTools proxies by proxy port, and the one target port of the last successful start
// that every status reports. One registry belongs to the application's commands; each call holds it
// from start to answer, so calls on any port are answered in the order they took it.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "devtools/async_mutex.hpp"
#include "devtools/proxy_listener.hpp"

namespace tessavo::devtools {

struct DevToolsProxyStatus {
  bool running = false;
  std::optional<std::uint16_t> proxy_port;
  std::optional<std::uint16_t> target_port;
};

// {"running", "proxy_port", "target_port"} in that order, null for an absent port.
Json to_json(const DevToolsProxyStatus& status);

class DevToolsProxyRegistry {
 public:
  // Listeners and relays run on `runtime`.
  explicit DevToolsProxyRegistry(boost::asio::any_io_executor runtime);

  // Binds and registers a relay from proxy_port to target_port and records target_port as the last
  // one. Fails with "Proxy already running on port {}" for a registered port, or with the bind's
  // error; either way nothing changes.
  boost::asio::awaitable<Result<DevToolsProxyStatus>> start(std::uint16_t proxy_port,
                                                            std::uint16_t target_port,
                                                            std::vector<std::string> allowed_origins);
  // Stops and unregisters the port's listener if there is one; clears the last target port always.
  boost::asio::awaitable<DevToolsProxyStatus> stop(std::uint16_t proxy_port);
  boost::asio::awaitable<DevToolsProxyStatus> status(std::uint16_t proxy_port);

  // How long a start keeps the registry after registering: the front end opens its DevTools window
  // right after the answer, and no stop or second start can come in between.
  static constexpr std::chrono::milliseconds kStartSettleTime{100};

 private:
  boost::asio::any_io_executor runtime_;
  AsyncMutex lock_;
  // Touched only while lock_ is held; so is the last target port, which therefore needs no lock of
  // its own.
  std::unordered_map<std::uint16_t, std::unique_ptr<DevToolsProxyListener>> listeners_;
  std::optional<std::uint16_t> last_target_port_;
};

}  // namespace tessavo::devtools
