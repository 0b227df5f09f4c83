#pragma once
// The listening side of one DevTools proxy port: 127.0.0.1 only, one relay per accepted client.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "common/result.hpp"
#include "devtools/proxy_connection.hpp"

namespace tessavo::devtools {

class DevToolsProxyListener {
 public:
  // Binds 127.0.0.1:proxy_port at once and accepts on strands of `runtime` from then on; the
  // system's text ("Address already in use") when the port cannot be bound.
  static Result<std::unique_ptr<DevToolsProxyListener>> start(boost::asio::any_io_executor runtime,
                                                              std::uint16_t proxy_port, RelayOptions options);

  // Stops accepting and closes the listening socket before it completes; relays already accepted
  // go on until one of their sides ends.
  boost::asio::awaitable<void> stop();

  // Dropping a listener stops it too, without waiting.
  ~DevToolsProxyListener();
  DevToolsProxyListener(const DevToolsProxyListener&) = delete;
  DevToolsProxyListener& operator=(const DevToolsProxyListener&) = delete;

  struct State;
  explicit DevToolsProxyListener(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tessavo::devtools
