#pragma once
// The provisioning profiles installed on a device, from the profile agent's CopyAll.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ios/device_handle.hpp"
#include "ios/ios_error.hpp"
#include "ios/provisioning_profile_records.hpp"

namespace tessavo::ios {

boost::asio::awaitable<IosResult<std::vector<Profile>>> list_provisioning_profiles(
    std::optional<std::string> udid, DeviceClientOptions options);

}  // namespace tessavo::ios
