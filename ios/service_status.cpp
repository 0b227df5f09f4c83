#include "ios/service_status.hpp"

namespace tessavo::ios {

const char* multiplexer_install_hint() {
#ifdef _WIN32
  return "The Apple Devices app is required to talk to iPhones and iPads on Windows. It is a free Microsoft "
         "Store "
         "app and provides Apple Mobile Device Service.";
#else
  return "usbmuxd is required to talk to iPhones and iPads on Linux. It is not running: install it "
         "(sudo apt install usbmuxd), then plug the device in over USB, which starts it.";
#endif
}

IosStatus ios_status_for(bool reachable) {
  IosStatus status;
  status.usbmuxd_ready = reachable;
  status.installable = !reachable;
  if (!reachable) status.remedy = multiplexer_install_hint();
  return status;
}

boost::asio::awaitable<bool> usbmuxd_reachable(DeviceClientOptions options) {
  auto socket = co_await DeviceSocket::connect(options.resolve_address(), options.step_timeout);
  if (!socket.ok()) co_return false;
  socket.value().close();
  co_return true;
}

}  // namespace tessavo::ios
