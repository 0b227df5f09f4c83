#include "ios/plist_frames.hpp"

#include <fmt/format.h>

namespace tessavo::ios {

namespace asio = boost::asio;

std::string encode_length_prefixed(std::string_view body) {
  const auto length = static_cast<std::uint32_t>(body.size());
  std::string out;
  out.reserve(4 + body.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
  out.append(body);
  return out;
}

Result<std::uint32_t> parse_length_prefix(std::string_view prefix, std::uint32_t max) {
  if (prefix.size() < 4) return make_error("short length prefix");
  std::uint32_t length = 0;
  for (std::size_t k = 0; k < 4; ++k) length = (length << 8) | static_cast<std::uint8_t>(prefix[k]);
  if (length > max) {
    return make_error(
        fmt::format("device announced a message of {} bytes, more than the {} allowed", length, max));
  }
  return length;
}

asio::awaitable<Status> send_plist(DeviceSocket& socket, plist_t message) {
  auto xml = plist_xml(message);
  if (!xml.ok()) co_return make_error(xml.error());
  co_return co_await socket.write(encode_length_prefixed(xml.value()));
}

asio::awaitable<Result<std::string>> receive_frame(DeviceSocket& socket, std::uint32_t max) {
  auto prefix = co_await socket.read_exact(4);
  if (!prefix.ok()) co_return make_error(prefix.error());
  auto length = parse_length_prefix(prefix.value(), max);
  if (!length.ok()) {
    socket.close();
    co_return make_error(length.error());
  }
  co_return co_await socket.read_exact(length.value());
}

asio::awaitable<Result<Plist>> receive_plist(DeviceSocket& socket, std::uint32_t max) {
  auto frame = co_await receive_frame(socket, max);
  if (!frame.ok()) co_return make_error(frame.error());
  auto parsed = parse_plist(frame.value());
  if (!parsed.ok()) co_return make_error("device sent an unreadable property list: " + parsed.error());
  co_return std::move(parsed).value();
}

}  // namespace tessavo::ios
