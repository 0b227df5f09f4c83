#include "ios/ios_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessavo::ios {
namespace {

TEST(IosErrorMessage, TextsAndInsertions) {
  struct Case {
    IosError error;
    std::string text;
  };
  const Case cases[] = {
      {IosError::ambiguous_device({"A1", "B2"}),
       "several devices are connected \u2014 pass a udid to choose one: A1, B2"},
      {IosError::unknown_udid(""), "no device with udid "},
      {IosError::device_communication(make_error("device locked")),
       "device communication failed: device locked"},
      {IosError::no_device(), "no iOS device is connected"},
      {IosError::config_profile_read("device returned status Error"),
       "reading configuration profiles failed: device returned status Error"},
      {IosError::usbmuxd_unreachable(make_error("device socket io failed")),
       "could not reach usbmuxd (device socket io failed).\nOn Windows this is Apple Mobile Device Service, "
       "installed "
       "with the Apple Devices app or iTunes. Install it, then make sure the service is running."},
      {{IosErrorKind::TunnelFailed, "TLS error", {}}, "could not open the device tunnel: TLS error"},
      {{IosErrorKind::UnexpectedWebInspectorMessage, "x", {}}, "unexpected Web Inspector message: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ios_error_message(c.error), c.text);
}

TEST(IosErrorMessage, LineBreaksOfTheRemedies) {
  struct Case {
    IosErrorKind kind;
    long line_feeds;
  };
  const Case cases[] = {{IosErrorKind::UsbmuxdUnreachable, 1},
                        {IosErrorKind::NoWebInspectorService, 1},
                        {IosErrorKind::WebInspectorClosed, 2},
                        {IosErrorKind::WebInspectorTimeout, 0}};
  for (const Case& c : cases) {
    const std::string text = ios_error_message({c.kind, "cause", {}});
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.line_feeds) << text;
    EXPECT_NE(text.back(), '\n');
  }
  EXPECT_NE(ios_error_message({IosErrorKind::NoWebInspectorService, {}, {}})
                .find("Settings \u203A Apps \u203A Safari \u203A Advanced \u203A Web Inspector."),
            std::string::npos);
}

TEST(LockdownFailure, KnownCodesAndOthers) {
  const std::pair<const char*, const char*> cases[] = {
      {"InvalidHostID", "device does not have pairing file"},
      {"GetProhibited", "this request was prohibited"},
      {"SessionInactive", "no SSL session is active"},
      {"DeviceLocked", "device locked"},
      {"MalformedCommand", "malformed command"},
      {"PasswordProtected", "unknown error `PasswordProtected` returned from device"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(lockdown_failure(code).message, text);
}

}  // namespace
}  // namespace tessavo::ios
