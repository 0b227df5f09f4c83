#pragma once
// The events of the scrcpy stream task, by name: the shell needs to know the frames' one (only the
// newest frame matters to a page that fell behind) without the task itself.
#include <string_view>

namespace tessavo::android::scrcpy {

inline constexpr std::string_view kDeviceInfoEvent = "scrcpy-device-info";
inline constexpr std::string_view kFrameEvent = "scrcpy-frame";
inline constexpr std::string_view kErrorEvent = "scrcpy-error";
inline constexpr std::string_view kStoppedEvent = "scrcpy-stopped";

}  // namespace tessavo::android::scrcpy
