#pragma once
// Whether the host's device multiplexer accepts connections at all, and what to install when not.
#include <boost/asio/awaitable.hpp>

#include "ios/device_handle.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

// The installation hint shown when the multiplexer cannot be reached, for this platform.
const char* multiplexer_install_hint();

IosStatus ios_status_for(bool reachable);

// Opens one connection and closes it at once; nothing is sent.
boost::asio::awaitable<bool> usbmuxd_reachable(DeviceClientOptions options);

}  // namespace tessavo::ios
