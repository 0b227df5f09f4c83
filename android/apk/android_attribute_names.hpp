#pragma once
// Names of the Android framework's attributes by resource id (0x0101xxxx), for documents whose string
// pool leaves an attribute's name empty and names it only through the resource map.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessavo::android::apk {

std::optional<std::string_view> android_attribute_name(std::uint32_t id);

}  // namespace tessavo::android::apk
