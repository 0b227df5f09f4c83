#include "devtools/proxy_registry.hpp"

#include <fmt/format.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tessavo::devtools {

namespace asio = boost::asio;

Json to_json(const DevToolsProxyStatus& status) {
  Json out = Json::object();
  out["running"] = status.running;
  out["proxy_port"] = optional_json(status.proxy_port);
  out["target_port"] = optional_json(status.target_port);
  return out;
}

DevToolsProxyRegistry::DevToolsProxyRegistry(asio::any_io_executor runtime)
    : runtime_(runtime), lock_(std::move(runtime)) {}

asio::awaitable<Result<DevToolsProxyStatus>> DevToolsProxyRegistry::start(
    std::uint16_t proxy_port, std::uint16_t target_port, std::vector<std::string> allowed_origins) {
  co_await lock_.lock();
  AsyncMutex::Hold hold(lock_);
  if (listeners_.contains(proxy_port)) {
    co_return make_error(fmt::format("Proxy already running on port {}", proxy_port));
  }
  auto listener = DevToolsProxyListener::start(runtime_, proxy_port,
                                               RelayOptions{target_port, std::move(allowed_origins)});
  if (!listener.ok()) co_return make_error(listener.error());
  listeners_.emplace(proxy_port, std::move(listener).value());
  last_target_port_ = target_port;
  asio::steady_timer settle(co_await asio::this_coro::executor, kStartSettleTime);
  co_await settle.async_wait(asio::use_awaitable);
  co_return DevToolsProxyStatus{true, proxy_port, target_port};
}

asio::awaitable<DevToolsProxyStatus> DevToolsProxyRegistry::stop(std::uint16_t proxy_port) {
  co_await lock_.lock();
  AsyncMutex::Hold hold(lock_);
  if (auto it = listeners_.find(proxy_port); it != listeners_.end()) {
    auto listener = std::move(it->second);
    listeners_.erase(it);
    co_await listener->stop();
  }
  last_target_port_.reset();
  co_return DevToolsProxyStatus{false, std::nullopt, std::nullopt};
}

asio::awaitable<DevToolsProxyStatus> DevToolsProxyRegistry::status(std::uint16_t proxy_port) {
  co_await lock_.lock();
  AsyncMutex::Hold hold(lock_);
  const bool running = listeners_.contains(proxy_port);
  co_return DevToolsProxyStatus{running, running ? std::optional<std::uint16_t>(proxy_port) : std::nullopt,
                                last_target_port_};
}

}  // namespace tessavo::devtools
