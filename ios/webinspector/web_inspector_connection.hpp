#pragma once
// From a device identifier to a ready Web Inspector connection: the device, its CoreDevice tunnel
// service, the tunnel handshake, the user-space TCP/IP stack on the tunnel, remote service
// discovery, the Web Inspector service, its check-in and our introduction. Nothing is shared
// between connections; each caller opens its own and drops it when done.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "ios/device_handle.hpp"
#include "ios/ios_error.hpp"
#include "ios/usertcp/stack.hpp"
#include "ios/webinspector/wir_channel.hpp"

namespace tessavo::ios::webinspector {

inline constexpr const char* kCoreDeviceProxyService = "com.apple.internal.devicecompute.CoreDeviceProxy";
inline constexpr const char* kWebInspectorService = "com.apple.webinspector.shim.remote";
// A device that answers at all finishes tunnel, discovery and check-in in well under a second.
inline constexpr std::chrono::milliseconds kWebInspectorConnectDeadline{15'000};

struct WebInspectorConnectOptions {
  DeviceClientOptions device;
  // One limit for everything from opening the tunnel service to the end of the check-in.
  std::chrono::milliseconds deadline = kWebInspectorConnectDeadline;
};

// Owned by one task at a time, on the runtime that opened it: the stack runs as tasks there.
struct WebInspectorConnection {
  WirChannel<usertcp::TcpStream> stream;
  std::string connection_id;  // upper-case UUID; the WIRConnectionIdentifierKey of every message
  usertcp::Stack tunnel;      // dropping it ends the tunnel and `stream`
};

// Fails with select_device's error unchanged; "could not open the device tunnel: {}" up to and
// including discovery; "this device does not offer the Web Inspector service."; "unexpected Web
// Inspector message: {}" with "connecting to service port: {}" or "RSD check-in: {}"; or the error of
// sending the introduction. Whatever was opened is dropped on failure.
boost::asio::awaitable<IosResult<WebInspectorConnection>> connect_web_inspector(
    std::optional<std::string> udid, WebInspectorConnectOptions options = {});

}  // namespace tessavo::ios::webinspector
