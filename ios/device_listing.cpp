#include "ios/device_listing.hpp"

#include "ios/lockdown_client.hpp"
#include "ios/usbmux_client.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

namespace {

asio::awaitable<Device> describe_device(MuxDevice record, MuxAddress address,
                                        std::chrono::milliseconds timeout) {
  DeviceHandle handle = new_labeled_connection(record, std::move(address), timeout);
  Device device;
  device.udid = record.udid;
  device.device_id = record.device_id;
  device.transport = record.connection;
  device.paired = (co_await read_device_pair_record(handle)).ok();
  auto socket = co_await connect_to_device_port(handle, kLockdownPort);
  if (!socket.ok()) co_return device;
  LockdownClient lockdown(std::move(socket).value(), handle.label);
  // Without a session lockdown answers with the device's public values.
  auto values = co_await lockdown.get_value(std::nullopt, std::nullopt);
  if (values.ok()) apply_public_values(device, values.value().get());
  lockdown.close();
  co_return device;
}

}  // namespace

asio::awaitable<IosResult<std::vector<Device>>> list_devices(DeviceClientOptions options) {
  MuxAddress address = options.resolve_address();
  auto mux = co_await MuxConnection::open(address, options.step_timeout, kClientLabel, 0);
  if (!mux.ok()) co_return IosError::usbmuxd_unreachable(make_error(mux.error()));
  auto records = co_await mux.value().list_devices();
  if (!records.ok()) co_return IosError::usbmuxd_unreachable(make_error(records.error()));
  std::vector<Device> devices;
  for (const MuxDevice& record : records.value()) {
    devices.push_back(co_await describe_device(record, address, options.step_timeout));
  }
  co_return devices;
}

}  // namespace tessavo::ios
