#pragma once
// UTF-8 and UTF-16 at the Windows API boundary, and the system's texts for error codes.
#include <windows.h>

#include <string>
#include <string_view>

namespace tessavo::host::win {

// UTF-8 text as UTF-16 (invalid UTF-8 becomes U+FFFD first).
std::wstring to_wide(std::string_view utf8);

// UTF-16 as UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string from_wide(std::wstring_view utf16);

// No unpaired surrogate.
bool is_valid_utf16(std::wstring_view utf16);

// The system's message for a Win32 error code or an HRESULT, trailing white space removed; empty
// when the system has none.
std::string system_message(DWORD code);

// "{message} (os error {code})", as for a failed operating-system call.
std::string os_error_text(DWORD code);
std::string last_os_error_text();

// "{message} (0x8007XXXX)", or the HRESULT alone when the system has no message for it.
std::string hresult_text(HRESULT code);

}  // namespace tessavo::host::win
