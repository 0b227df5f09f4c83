#pragma once
// The devices the multiplexer knows, with what each one says of itself without a session.
#include <boost/asio/awaitable.hpp>
#include <vector>

#include "ios/device_handle.hpp"
#include "ios/device_values.hpp"
#include "ios/ios_error.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

// Only an unreachable multiplexer fails; a device that cannot be asked is listed with what the
// multiplexer says of it.
boost::asio::awaitable<IosResult<std::vector<Device>>> list_devices(DeviceClientOptions options);

}  // namespace tessavo::ios
