#pragma once
// Property lists framed by a 4-byte big-endian length, as lockdown and the device services send
// them. Every announced length is checked against a cap before anything is allocated.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ios/device_socket.hpp"
#include "ios/length_prefix.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

// Writes the node as an XML property list.
boost::asio::awaitable<Status> send_plist(DeviceSocket& socket, plist_t message);
// Reads one framed message's bytes.
boost::asio::awaitable<Result<std::string>> receive_frame(DeviceSocket& socket, std::uint32_t max);
// Reads one framed message and parses it (XML or binary).
boost::asio::awaitable<Result<Plist>> receive_plist(DeviceSocket& socket, std::uint32_t max);

}  // namespace tessavo::ios
