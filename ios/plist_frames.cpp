#include "ios/plist_frames.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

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
