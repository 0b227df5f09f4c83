#include "ios/device_values.hpp"

namespace tessavo::ios {

void apply_public_values(Device& device, plist_t values) {
  if (!is_dict(values)) return;
  device.name = string_value(dict_get(values, "DeviceName"));
  device.product_type = string_value(dict_get(values, "ProductType"));
  device.product_version = string_value(dict_get(values, "ProductVersion"));
  device.device_class = string_value(dict_get(values, "DeviceClass"));
}

}  // namespace tessavo::ios
