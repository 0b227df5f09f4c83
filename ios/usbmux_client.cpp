#include "ios/usbmux_client.hpp"

#include <fmt/format.h>

#include "ios/ios_error.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

asio::awaitable<Result<MuxConnection>> MuxConnection::open(MuxAddress address,
                                                           std::chrono::milliseconds step_timeout,
                                                           std::string label, std::uint32_t tag) {
  auto socket = co_await DeviceSocket::connect(std::move(address), step_timeout);
  if (!socket.ok()) co_return make_error(socket.error());
  co_return MuxConnection(std::move(socket).value(), std::move(label), tag);
}

asio::awaitable<Result<Plist>> MuxConnection::exchange(plist_t request) {
  auto xml = plist_xml(request);
  if (!xml.ok()) co_return make_error(xml.error());
  auto sent = co_await socket_.write(encode_mux_message(xml.value(), tag_));
  if (!sent.ok()) co_return make_error(sent.error());
  auto head = co_await socket_.read_exact(kMuxHeaderSize);
  if (!head.ok()) co_return make_error(head.error());
  auto header = parse_mux_header(head.value());
  if (!header.ok()) {
    socket_.close();
    co_return make_error(header.error());
  }
  auto body = co_await socket_.read_exact(header.value().length - kMuxHeaderSize);
  if (!body.ok()) co_return make_error(body.error());
  auto answer = parse_plist(body.value());
  if (!answer.ok()) co_return make_error("usbmuxd sent an unreadable property list: " + answer.error());
  co_return std::move(answer).value();
}

asio::awaitable<Result<std::vector<MuxDevice>>> MuxConnection::list_devices() {
  Plist request = mux_list_devices_request(label_);
  auto answer = co_await exchange(request.get());
  if (!answer.ok()) co_return make_error(answer.error());
  co_return parse_device_list(answer.value().get());
}

asio::awaitable<Result<std::string>> MuxConnection::read_pair_record(std::string udid) {
  Plist request = mux_read_pair_record_request(label_, udid);
  auto answer = co_await exchange(request.get());
  if (!answer.ok()) co_return make_error(answer.error());
  if (auto data = data_value(dict_get(answer.value().get(), "PairRecordData"))) co_return std::move(*data);
  co_return make_error(device_failure::kNotPaired);
}

asio::awaitable<Result<DeviceSocket>> MuxConnection::connect_to_device(MuxConnection connection,
                                                                       std::uint32_t device_id,
                                                                       std::uint16_t port) {
  Plist request = mux_connect_request(connection.label_, device_id, port);
  auto answer = co_await connection.exchange(request.get());
  if (!answer.ok()) co_return make_error(answer.error());
  auto number = mux_result_number(answer.value().get());
  if (!number) co_return unexpected_response("missing Number in Connect result");
  if (*number == kMuxResultConnectionRefused) co_return make_error(device_failure::kRefused);
  if (*number != kMuxResultOk)
    co_return make_error(fmt::format("usbmuxd refused the connection (result {})", *number));
  co_return std::move(connection.socket_);
}

}  // namespace tessavo::ios
