#pragma once
// What a device says of itself in lockdown's public values.
#include "ios/plist.hpp"
#include "ios/records.hpp"

namespace tessavo::ios {

// Fills name, model, version and class, each only when it is text.
void apply_public_values(Device& device, plist_t values);

}  // namespace tessavo::ios
