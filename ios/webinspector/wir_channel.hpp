#pragma once
// Sending and receiving Web Inspector messages on any Asio byte stream. A channel owns the stream
// and the frame reader that keeps a partly received frame between calls. One task uses a channel
// at a time: a send, then the receive of its reply.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "ios/ios_error.hpp"
#include "ios/plist.hpp"
#include "ios/rsd/timed_io.hpp"
#include "ios/webinspector/wir_frame_reader.hpp"
#include "ios/webinspector/wir_messages.hpp"

namespace tessavo::ios::webinspector {

// Each awaited frame must arrive whole within this time; the wait for a reply has no overall limit
// as long as other messages keep coming.
inline constexpr std::chrono::milliseconds kWirFrameTimeout{3000};
// A device that stops reading must not hold a send for ever.
inline constexpr std::chrono::milliseconds kWirWriteTimeout{10000};

template <typename Stream>
class WirChannel {
 public:
  explicit WirChannel(Stream stream, std::uint32_t max_frame = kMaxWirFrame)
      : stream_(std::move(stream)), reader_(max_frame) {}

  Stream& stream() { return stream_; }
  WirFrameReader& reader() { return reader_; }

 private:
  Stream stream_;
  WirFrameReader reader_;
};

namespace detail {
inline IosError unexpected_wir_message(std::string detail) {
  return IosError{IosErrorKind::UnexpectedWebInspectorMessage, std::move(detail), {}};
}
inline std::string transfer_failure_text(const rsd::TimedTransfer& transfer) {
  if (transfer.timed_out) return std::string(device_failure::kSocketIo) + ": timed out";
  return std::string(device_failure::kSocketIo) + ": " + transfer.error.message();
}
}  // namespace detail

// Sends one message. Fails with "unexpected Web Inspector message: {}" carrying the writer's text,
// or "sending {selector}: {error}" when the write fails.
template <typename Stream>
boost::asio::awaitable<IosResult<Unit>> send_wir_message(
    WirChannel<Stream>& channel, std::string selector, Plist argument,
    std::chrono::milliseconds write_timeout = kWirWriteTimeout) {
  auto frame = encode_wir_frame(selector, std::move(argument));
  if (!frame.ok()) co_return detail::unexpected_wir_message(frame.error());
  auto sent = co_await rsd::write_all_until(channel.stream(), frame.value(),
                                            std::chrono::steady_clock::now() + write_timeout);
  if (!sent.ok()) {
    co_return detail::unexpected_wir_message("sending " + selector + ": " +
                                             detail::transfer_failure_text(sent));
  }
  co_return Unit{};
}

// The argument of the first received message whose selector is `expected`; other messages are
// dropped (and dumped first when VQZ_IOS_DEBUG is set).
template <typename Stream>
boost::asio::awaitable<IosResult<WirArgument>> receive_wir_message(
    WirChannel<Stream>& channel, std::string expected,
    std::chrono::milliseconds frame_timeout = kWirFrameTimeout) {
  std::array<char, 65536> buffer;
  // Each pass takes one frame; the loop ends with the awaited one, a silent device or a failure.
  for (;;) {
    const auto deadline = std::chrono::steady_clock::now() + frame_timeout;
    std::optional<std::string> body;
    while (!body) {
      auto next = channel.reader().next();
      if (!next.ok()) co_return detail::unexpected_wir_message(next.error());
      if (next.value()) {
        body = std::move(next.value());
        break;
      }
      auto got = co_await rsd::read_some_until(channel.stream(), boost::asio::buffer(buffer), deadline);
      if (got.timed_out) co_return IosError{IosErrorKind::WebInspectorTimeout, {}, {}};
      if (got.error) co_return IosError{IosErrorKind::WebInspectorClosed, {}, {}};
      channel.reader().feed(std::string_view(buffer.data(), got.bytes));
    }
    auto message = decode_wir_body(*body);
    if (!message.ok()) co_return detail::unexpected_wir_message(message.error());
    if (wir_debug_enabled()) std::fputs(wir_debug_dump(message.value()).c_str(), stderr);
    if (message.value().selector == expected) co_return std::move(message.value().argument);
  }
}

}  // namespace tessavo::ios::webinspector
