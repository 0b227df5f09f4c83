#pragma once
// The configuration profiles installed on a device, from the profile installer's GetProfileList.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ios/config_profile_records.hpp"
#include "ios/device_handle.hpp"

namespace tessavo::ios {

boost::asio::awaitable<IosResult<std::vector<ConfigProfile>>> list_config_profiles(
    std::optional<std::string> udid, DeviceClientOptions options);

}  // namespace tessavo::ios
