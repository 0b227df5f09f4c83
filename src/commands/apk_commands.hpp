#pragma once
// checksum_apk and extract_manifest_from_apk: inline, on the thread that delivers the call.
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

void add_apk_commands(app::CommandTable& table);

}  // namespace tessavo::commands
