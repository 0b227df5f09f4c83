#pragma once
// The server side of the one DevTools client of a bridge: its upgrade request is read here, a
// browser page of another origin is refused before any upgrade, and the WebSocket is answered.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo::ios::webinspector {

using DevToolsSocket = boost::beast::websocket::stream<boost::beast::tcp_stream>;

// A client that connects must finish its upgrade within this time.
inline constexpr std::chrono::milliseconds kClientHandshakeTimeout{10'000};
// One DevTools message becomes one Web Inspector frame, whose cap this matches.
inline constexpr std::uint64_t kMaxClientMessageBytes = 64u << 20;

// Any request path is accepted. An upgrade whose Origin is present and not allowed gets 403 and
// fails with "WebSocket upgrade refused: origin {origin} is not allowed"; other failures carry the
// WebSocket layer's text.
boost::asio::awaitable<Result<std::unique_ptr<DevToolsSocket>>> accept_devtools_client(
    boost::asio::ip::tcp::socket socket, std::vector<std::string> allowed_origins,
    std::chrono::milliseconds handshake_timeout = kClientHandshakeTimeout);

}  // namespace tessavo::ios::webinspector
