#pragma once
// One DevTools client of a proxy port, relayed to the same path and query on the target port. Every
// WebSocket message but Close passes unchanged both ways (Ping and Pong included) until either side
// ends; the relay then closes both connections without sending a Close of its own.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "devtools/relay_addressing.hpp"

namespace tessavo::devtools {

struct RelayOptions {
  std::uint16_t target_port = 0;
  // Browser origins allowed to open the relay; an upgrade carrying any other Origin gets 403.
  std::vector<std::string> allowed_origins{std::string(kBundledFrontendOrigin)};
};

// The WebSocket facility caps a message at 16 MiB by default; DevTools messages (page screenshots,
// heap snapshot chunks, large evaluated values, response bodies) go past that, and a capped message
// would end the whole session. The cap stays so that one peer cannot make the relay buffer without end.
inline constexpr std::uint64_t kMaxRelayedMessageBytes = 256ull * 1024 * 1024;

// Runs on the strand the accepted socket is bound to; ends silently on any failure.
boost::asio::awaitable<void> devtools_proxy_connection(boost::asio::ip::tcp::socket client,
                                                       RelayOptions options);

}  // namespace tessavo::devtools
