#pragma once
// adb's device listing ("adb devices -l") read into records.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace tessavo::android {

struct AdbDevice {
  std::string serial;
  std::string state;
  std::optional<std::string> product;
  std::optional<std::string> model;
  std::optional<std::string> device;
  std::optional<std::string> transport_id;
};

// One record per line with a serial and a state; the header and blank lines are skipped, unknown
// "key:value" tokens ignored, and a later token with the same key wins.
std::vector<AdbDevice> parse_adb_devices_output(std::string_view text);

Json to_json(const AdbDevice& device);

}  // namespace tessavo::android
