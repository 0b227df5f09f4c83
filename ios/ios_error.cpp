#include "ios/ios_error.hpp"

#include <string_view>

namespace tessavo::ios {

Error unexpected_response(std::string_view detail) {
  return make_error("unexpected response from device: " + std::string(detail));
}

Error lockdown_failure(std::string_view code) {
  if (code == "InvalidHostID") return make_error("device does not have pairing file");
  if (code == "GetProhibited") return make_error("this request was prohibited");
  if (code == "SessionInactive") return make_error("no SSL session is active");
  if (code == "DeviceLocked") return make_error("device locked");
  if (code == "MalformedCommand") return make_error("malformed command");
  return make_error("unknown error `" + std::string(code) + "` returned from device");
}

namespace {

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

}  // namespace

std::string ios_error_message(const IosError& error) {
  switch (error.kind) {
    case IosErrorKind::UsbmuxdUnreachable:
      return "could not reach usbmuxd (" + error.value +
             ").\nOn Windows this is Apple Mobile Device Service, installed with the Apple Devices app or "
             "iTunes. "
             "Install it, then make sure the service is running.";
    case IosErrorKind::DeviceCommunication:
      return "device communication failed: " + error.value;
    case IosErrorKind::ConfigProfileRead:
      return "reading configuration profiles failed: " + error.value;
    case IosErrorKind::NoDevice:
      return "no iOS device is connected";
    case IosErrorKind::UnknownUdid:
      return "no device with udid " + error.value;
    case IosErrorKind::AmbiguousDevice:
      return "several devices are connected \u2014 pass a udid to choose one: " + joined(error.udids);
    case IosErrorKind::NoWebInspectorService:
      return "this device does not offer the Web Inspector service.\n"
             "Enable Settings \u203A Apps \u203A Safari \u203A Advanced \u203A Web Inspector.";
    case IosErrorKind::WebInspectorTimeout:
      return "the device stopped responding on the Web Inspector connection";
    case IosErrorKind::WebInspectorClosed:
      return "the device closed the Web Inspector connection.\n"
             "This almost always means Web Inspector is turned off: enable\n"
             "Settings \u203A Apps \u203A Safari \u203A Advanced \u203A Web Inspector, then retry.";
    case IosErrorKind::UnexpectedWebInspectorMessage:
      return "unexpected Web Inspector message: " + error.value;
    case IosErrorKind::TunnelFailed:
      return "could not open the device tunnel: " + error.value;
  }
  return {};
}

}  // namespace tessavo::ios
