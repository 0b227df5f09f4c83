#pragma once
// The check-in of a service connection reached through the device tunnel: one property-list
// request (4-byte big-endian length, XML), then the two replies, all before one deadline. Exactly
// the framed bytes are read, so whatever the service sends next stays on the stream.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ios/ios_error.hpp"
#include "ios/length_prefix.hpp"
#include "ios/plist.hpp"
#include "ios/rsd/rsd_checkin.hpp"
#include "ios/rsd/timed_io.hpp"

namespace tessavo::ios::webinspector {

// Check-in replies are small dictionaries.
inline constexpr std::uint32_t kMaxCheckinReply = kMaxLockdownMessage;
inline constexpr rsd::CheckinReply kCheckinReplies[] = {rsd::CheckinReply::RsdCheckin,
                                                        rsd::CheckinReply::StartService};

namespace detail {
inline Error checkin_io_failure(const rsd::TimedTransfer& transfer) {
  if (transfer.timed_out) return make_error(std::string(device_failure::kSocketIo) + ": timed out");
  if (transfer.error == boost::asio::error::eof) {
    return make_error(std::string(device_failure::kSocketIo) + ": the device closed the connection");
  }
  return make_error(std::string(device_failure::kSocketIo) + ": " + transfer.error.message());
}

// Exactly `count` bytes, or the failure of the read that fell short.
template <typename Stream>
boost::asio::awaitable<Result<std::string>> read_exact_until(Stream& stream, std::size_t count,
                                                             std::chrono::steady_clock::time_point deadline) {
  std::string bytes(count, '\0');
  std::size_t have = 0;
  // Every pass reads at least one byte or ends; the count bounds the passes.
  while (have < count) {
    auto got = co_await rsd::read_some_until(stream, boost::asio::buffer(bytes.data() + have, count - have),
                                             deadline);
    if (!got.ok()) co_return checkin_io_failure(got);
    have += got.bytes;
  }
  co_return bytes;
}

template <typename Stream>
boost::asio::awaitable<Result<Plist>> read_checkin_reply(Stream& stream,
                                                         std::chrono::steady_clock::time_point deadline) {
  auto prefix = co_await read_exact_until(stream, 4, deadline);
  if (!prefix.ok()) co_return make_error(prefix.error());
  auto length = parse_length_prefix(prefix.value(), kMaxCheckinReply);
  if (!length.ok()) co_return make_error(length.error());
  auto body = co_await read_exact_until(stream, length.value(), deadline);
  if (!body.ok()) co_return make_error(body.error());
  co_return parse_plist(body.value());
}
}  // namespace detail

// Fails with the device client's text: the io failure, the reply checks of rsd_checkin.hpp, or the
// device's own error.
template <typename Stream>
boost::asio::awaitable<Status> service_checkin(Stream& stream, std::string_view label,
                                               std::chrono::steady_clock::time_point deadline) {
  auto request = plist_xml(rsd::rsd_checkin_request(label).get());
  if (!request.ok()) co_return make_error(request.error());
  auto sent = co_await rsd::write_all_until(stream, encode_length_prefixed(request.value()), deadline);
  if (!sent.ok()) co_return detail::checkin_io_failure(sent);
  for (const auto expected : kCheckinReplies) {
    auto reply = co_await detail::read_checkin_reply(stream, deadline);
    if (!reply.ok()) co_return make_error(reply.error());
    auto checked = rsd::check_checkin_reply(reply.value().get(), expected);
    if (!checked.ok()) co_return checked;
  }
  co_return ok_status();
}

}  // namespace tessavo::ios::webinspector
