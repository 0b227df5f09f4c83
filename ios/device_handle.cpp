#include "ios/device_handle.hpp"

#include "ios/lockdown_client.hpp"
#include "ios/usbmux_client.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;

DeviceHandle new_labeled_connection(const MuxDevice& device, MuxAddress address,
                                    std::chrono::milliseconds step_timeout) {
  return DeviceHandle{std::move(address), device.device_id, device.udid, kClientLabel, step_timeout};
}

IosResult<MuxDevice> choose_device(const Result<std::vector<MuxDevice>>& list,
                                   const std::optional<std::string>& udid) {
  if (udid) {
    if (list.ok()) {
      for (const MuxDevice& device : list.value()) {
        if (device.udid == *udid) return device;
      }
    }
    return IosError::unknown_udid(*udid);
  }
  if (!list.ok()) return IosError::usbmuxd_unreachable(make_error(list.error()));
  const auto& devices = list.value();
  if (devices.empty()) return IosError::no_device();
  if (devices.size() == 1) return devices.front();
  std::vector<std::string> udids;
  for (const MuxDevice& device : devices) udids.push_back(device.udid);
  return IosError::ambiguous_device(std::move(udids));
}

asio::awaitable<IosResult<DeviceHandle>> select_device(std::optional<std::string> udid,
                                                       DeviceClientOptions options) {
  MuxAddress address = options.resolve_address();
  auto mux = co_await MuxConnection::open(address, options.step_timeout, kClientLabel, 0);
  if (!mux.ok()) co_return IosError::usbmuxd_unreachable(make_error(mux.error()));
  auto list = co_await mux.value().list_devices();
  auto chosen = choose_device(list, udid);
  if (!chosen.ok()) co_return chosen.error();
  co_return new_labeled_connection(chosen.value(), std::move(address), options.step_timeout);
}

asio::awaitable<Result<DeviceSocket>> connect_to_device_port(const DeviceHandle& handle, std::uint16_t port) {
  auto mux =
      co_await MuxConnection::open(handle.address, handle.step_timeout, handle.label, handle.device_id);
  if (!mux.ok()) co_return make_error(mux.error());
  co_return co_await MuxConnection::connect_to_device(std::move(mux).value(), handle.device_id, port);
}

asio::awaitable<Result<PairRecord>> read_device_pair_record(const DeviceHandle& handle) {
  auto mux =
      co_await MuxConnection::open(handle.address, handle.step_timeout, handle.label, handle.device_id);
  if (!mux.ok()) co_return make_error(mux.error());
  auto bytes = co_await mux.value().read_pair_record(handle.udid);
  if (!bytes.ok()) co_return make_error(bytes.error());
  co_return parse_pair_record(bytes.value());
}

asio::awaitable<Result<ServiceConnection>> open_lockdown_service(DeviceHandle handle, std::string service) {
  auto lockdown_socket = co_await connect_to_device_port(handle, kLockdownPort);
  if (!lockdown_socket.ok()) co_return make_error(lockdown_socket.error());
  LockdownClient lockdown(std::move(lockdown_socket).value(), handle.label);

  auto record = co_await read_device_pair_record(handle);
  if (!record.ok()) co_return make_error(record.error());
  auto version = co_await lockdown.get_value(std::string("ProductVersion"), std::nullopt);
  if (!version.ok()) co_return make_error(version.error());
  auto session = co_await lockdown.start_session(record.value());
  if (!session.ok()) co_return make_error(session.error());

  std::optional<std::string> identifier;
  if (auto value = co_await lockdown.get_value(std::string("UniqueDeviceID"), std::nullopt); value.ok()) {
    identifier = string_value(value.value().get());
  }
  auto endpoint = co_await lockdown.start_service(std::move(service));
  if (!endpoint.ok()) co_return make_error(endpoint.error());
  lockdown.close();

  auto service_socket = co_await connect_to_device_port(handle, endpoint.value().port);
  if (!service_socket.ok()) co_return make_error(service_socket.error());
  if (endpoint.value().tls) {
    auto again = co_await read_device_pair_record(handle);
    if (!again.ok()) co_return make_error(again.error());
    auto tls = co_await service_socket.value().start_tls(again.value());
    if (!tls.ok()) co_return make_error(tls.error());
  }
  co_return ServiceConnection{std::move(service_socket).value(), std::move(identifier)};
}

}  // namespace tessavo::ios
