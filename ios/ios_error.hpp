#pragma once
// The one error type of the iOS code. Its message texts reach the user unchanged, so the wording,
// line breaks and typography are part of the behaviour.
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace tessavo::ios {

// A failure of the device client (multiplexer, lockdown, TLS, a service), as one line of text.
// It travels as the message of an Error.
namespace device_failure {
inline constexpr const char* kSocketIo = "device socket io failed";
inline constexpr const char* kTls = "TLS error";
inline constexpr const char* kRefused = "device refused connection";
inline constexpr const char* kNotPaired = "device is not paired with this computer (no pair record)";
}  // namespace device_failure

// "unexpected response from device: {detail}"
Error unexpected_response(std::string_view detail);
// The description of a lockdown answer's "Error" member.
Error lockdown_failure(std::string_view lockdown_error);

enum class IosErrorKind {
  UsbmuxdUnreachable,             // the device client's error
  DeviceCommunication,            // the device client's error
  ConfigProfileRead,              // a detail text
  NoDevice,                       // nothing
  UnknownUdid,                    // the requested udid
  AmbiguousDevice,                // the connected udids, in the multiplexer's order
  NoWebInspectorService,          // nothing
  WebInspectorTimeout,            // nothing
  WebInspectorClosed,             // nothing
  UnexpectedWebInspectorMessage,  // a detail text
  TunnelFailed,                   // the device client's error
};

struct IosError {
  IosErrorKind kind;
  std::string value;               // the one carried text, where the variant carries one
  std::vector<std::string> udids;  // AmbiguousDevice only

  static IosError usbmuxd_unreachable(const Error& cause) {
    return {IosErrorKind::UsbmuxdUnreachable, cause.message, {}};
  }
  static IosError device_communication(const Error& cause) {
    return {IosErrorKind::DeviceCommunication, cause.message, {}};
  }
  static IosError config_profile_read(std::string detail) {
    return {IosErrorKind::ConfigProfileRead, std::move(detail), {}};
  }
  static IosError no_device() { return {IosErrorKind::NoDevice, {}, {}}; }
  static IosError unknown_udid(std::string udid) { return {IosErrorKind::UnknownUdid, std::move(udid), {}}; }
  static IosError ambiguous_device(std::vector<std::string> udids) {
    return {IosErrorKind::AmbiguousDevice, {}, std::move(udids)};
  }
};

std::string ios_error_message(const IosError& error);

// A value or an IosError.
template <typename T>
class IosResult {
 public:
  IosResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  IosResult(IosError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const IosError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, IosError> state_;
};

}  // namespace tessavo::ios
