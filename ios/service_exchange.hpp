#pragma once
// One request and one answer on a device service's connection.
#include <boost/asio/awaitable.hpp>

#include "ios/device_handle.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

boost::asio::awaitable<Result<Plist>> service_request(ServiceConnection& service, Plist request);

}  // namespace tessavo::ios
