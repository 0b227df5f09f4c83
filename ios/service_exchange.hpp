#pragma once
// One request and one answer on a device service's connection, and the whole query the device
// commands make: choose the device, open the service, ask, read the answer.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "ios/device_handle.hpp"
#include "ios/ios_error.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

boost::asio::awaitable<Result<Plist>> service_request(ServiceConnection& service, Plist request);

// The device's own failures after it was chosen are DeviceCommunication errors.
template <typename T>
boost::asio::awaitable<IosResult<T>> query_device_service(std::optional<std::string> udid,
                                                          DeviceClientOptions options,
                                                          std::string service_name, Plist request,
                                                          std::function<Result<T>(plist_t)> read) {
  auto handle = co_await select_device(std::move(udid), options);
  if (!handle.ok()) co_return handle.error();
  auto service = co_await open_lockdown_service(std::move(handle).value(), std::move(service_name));
  if (!service.ok()) co_return IosError::device_communication(make_error(service.error()));
  auto answer = co_await service_request(service.value(), std::move(request));
  if (!answer.ok()) co_return IosError::device_communication(make_error(answer.error()));
  auto value = read(answer.value().get());
  if (!value.ok()) co_return IosError::device_communication(make_error(value.error()));
  co_return std::move(value).value();
}

}  // namespace tessavo::ios
