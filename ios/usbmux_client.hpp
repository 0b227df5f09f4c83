#pragma once
// One connection to the host's device multiplexer: its device list, a device's pair record, and
// the Connect that turns the connection into a pipe to a port of the device.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "ios/device_socket.hpp"
#include "ios/mux_address.hpp"
#include "ios/usbmux_codec.hpp"

namespace tessavo::ios {

class MuxConnection {
 public:
  static boost::asio::awaitable<Result<MuxConnection>> open(MuxAddress address,
                                                            std::chrono::milliseconds step_timeout,
                                                            std::string label, std::uint32_t tag);

  boost::asio::awaitable<Result<std::vector<MuxDevice>>> list_devices();
  // The pair record's bytes; "device is not paired..." when the multiplexer has none.
  boost::asio::awaitable<Result<std::string>> read_pair_record(std::string udid);
  // Consumes the connection: on success its socket now reaches `port` of the device.
  static boost::asio::awaitable<Result<DeviceSocket>> connect_to_device(MuxConnection connection,
                                                                        std::uint32_t device_id,
                                                                        std::uint16_t port);

 private:
  MuxConnection(DeviceSocket socket, std::string label, std::uint32_t tag)
      : socket_(std::move(socket)), label_(std::move(label)), tag_(tag) {}
  boost::asio::awaitable<Result<Plist>> exchange(plist_t request);

  DeviceSocket socket_;
  std::string label_;
  std::uint32_t tag_;
};

}  // namespace tessavo::ios
