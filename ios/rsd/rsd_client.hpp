#pragma once
// Remote service discovery over any Asio byte stream (in the product a TCP connection through the
// device tunnel): the whole handshake within one deadline.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "common/result.hpp"
#include "ios/ios_error.hpp"
#include "ios/rsd/rsd_handshake.hpp"
#include "ios/rsd/timed_io.hpp"

namespace tessavo::ios::rsd {

namespace detail {
inline Error discovery_io_failure(const TimedTransfer& transfer) {
  if (transfer.timed_out) return make_error(std::string(device_failure::kSocketIo) + ": discovery timed out");
  if (transfer.error == boost::asio::error::eof) {
    return make_error(std::string(device_failure::kSocketIo) +
                      ": the device closed the discovery connection");
  }
  return make_error(std::string(device_failure::kSocketIo) + ": " + transfer.error.message());
}
}  // namespace detail

template <typename Stream>
boost::asio::awaitable<Result<RsdPeer>> rsd_handshake(Stream& stream, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  RsdHandshake handshake;
  auto sent = co_await write_all_until(stream, RsdHandshake::opening(), deadline);
  if (!sent.ok()) co_return detail::discovery_io_failure(sent);
  std::array<char, 16384> buffer;
  // Every pass reads something or ends the handshake; the deadline bounds the passes.
  while (!handshake.reply()) {
    auto got = co_await read_some_until(stream, boost::asio::buffer(buffer), deadline);
    if (!got.ok()) co_return detail::discovery_io_failure(got);
    auto fed = handshake.feed(std::string_view(buffer.data(), got.bytes));
    if (!fed.ok()) co_return unexpected_response(fed.error());
    const std::string answer = handshake.take_output();
    if (!answer.empty()) {
      auto acknowledged = co_await write_all_until(stream, answer, deadline);
      if (!acknowledged.ok()) co_return detail::discovery_io_failure(acknowledged);
    }
  }
  co_return rsd_peer_from_handshake(*handshake.reply());
}

}  // namespace tessavo::ios::rsd
