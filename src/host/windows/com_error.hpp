#pragma once
#include <windows.h>

#include <string>

namespace tessavo::host::win {

// A failed COM call as the firewall messages show it:
// Error { code: HRESULT(0x80070005), message: "Access is denied." }
// The message is the thread's restricted error description when it is for the same HRESULT,
// else the system's message for the HRESULT.
std::string com_error_text(HRESULT code);

}  // namespace tessavo::host::win
