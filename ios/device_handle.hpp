#pragma once
// The device a command addresses, how it is chosen, and the one way a device service is opened.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ios/device_socket.hpp"
#include "ios/ios_error.hpp"
#include "ios/mux_address.hpp"
#include "ios/pair_record.hpp"
#include "ios/usbmux_codec.hpp"

namespace tessavo::ios {

inline constexpr const char* kClientLabel = "vqz-ios-connect";

// How the device client reaches the multiplexer. No address: the environment's, read afresh.
struct DeviceClientOptions {
  std::optional<MuxAddress> address;
  std::chrono::milliseconds step_timeout = kDefaultStepTimeout;

  MuxAddress resolve_address() const { return address ? *address : current_mux_address(); }
};

// A chosen device: copies of what is needed to open connections to it; no open connection.
struct DeviceHandle {
  MuxAddress address;
  std::uint32_t device_id = 0;  // also the tag of the handle's multiplexer requests
  std::string udid;
  std::string label;
  std::chrono::milliseconds step_timeout = kDefaultStepTimeout;
};

DeviceHandle new_labeled_connection(const MuxDevice& device, MuxAddress address,
                                    std::chrono::milliseconds step_timeout = kDefaultStepTimeout);

// The device for a udid (byte for byte, the first listed record), or the only one connected.
// `list` is the multiplexer's answer to ListDevices.
IosResult<MuxDevice> choose_device(const Result<std::vector<MuxDevice>>& list,
                                   const std::optional<std::string>& udid);

boost::asio::awaitable<IosResult<DeviceHandle>> select_device(std::optional<std::string> udid,
                                                              DeviceClientOptions options);

// A new multiplexer connection, turned into a pipe to `port` of the device.
boost::asio::awaitable<Result<DeviceSocket>> connect_to_device_port(const DeviceHandle& handle,
                                                                    std::uint16_t port);
boost::asio::awaitable<Result<PairRecord>> read_device_pair_record(const DeviceHandle& handle);

struct ServiceConnection {
  DeviceSocket socket;
  std::optional<std::string> device_identifier;  // lockdown's UniqueDeviceID, when it gave one
};

// Lockdown connection, pair record, session under TLS, UniqueDeviceID, StartService, then the
// service's own connection (under TLS when the device asks for it). The first failure ends it with
// the device client's error; the lockdown connection is closed either way.
boost::asio::awaitable<Result<ServiceConnection>> open_lockdown_service(DeviceHandle handle,
                                                                        std::string service);

}  // namespace tessavo::ios
