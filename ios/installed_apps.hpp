#pragma once
// The user-installed apps of a device, from the installation proxy's Lookup, sorted by name.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ios/app_records.hpp"
#include "ios/device_handle.hpp"
#include "ios/ios_error.hpp"

namespace tessavo::ios {

boost::asio::awaitable<IosResult<std::vector<App>>> list_apps(std::optional<std::string> udid,
                                                              DeviceClientOptions options);

}  // namespace tessavo::ios
