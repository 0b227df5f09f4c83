#pragma once
#include <windows.h>

#include <string>

#include "common/result.hpp"

namespace tessavo::host::win {

// The string value `value` of `subkey` under `root`, read through the 64-bit view (KEY_READ only),
// trimmed of white space. Errors are the registry's texts: "{message} (0x8007XXXX)".
Result<std::string> read_registry_guid(HKEY root, const wchar_t* subkey, const wchar_t* value);

// The installation's "MachineGuid" under HKLM\SOFTWARE\Microsoft\Cryptography.
Result<std::string> machine_guid();

}  // namespace tessavo::host::win
