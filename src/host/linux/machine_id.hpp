#pragma once
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo::host::linux_impl {

// The installation's identifier: the systemd machine id, keyed through HMAC-SHA256 with the
// application identifier so the raw id never leaves the machine, written as a lower-case GUID.
// The first readable file of `candidates` is used.
Result<std::string> machine_id_from(const std::vector<std::string>& candidates);

// The GUID text of a raw machine id (exposed for tests).
std::string machine_guid_for(const std::string& raw_id);

}  // namespace tessavo::host::linux_impl
