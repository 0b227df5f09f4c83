#pragma once
// A CONNECT that is not intercepted: bytes are relayed unread between the client and the target.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <string>

namespace tessavo::proxy::net {

// `pending` holds bytes the client sent after its CONNECT head; they go to the target first.
// Connects within connect_timeout ("Tunnel connect timeout for {}", "Tunnel connect error for {}: {}"
// on standard error), then relays both ways until both have finished or either fails.
boost::asio::awaitable<void> tunnel_task(boost::asio::ip::tcp::socket client, std::string pending,
                                         std::string host, std::chrono::nanoseconds connect_timeout);

}  // namespace tessavo::proxy::net
