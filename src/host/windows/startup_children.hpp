#pragma once
// The child processes of start-up and exit on Windows, both started without a console window.
#include <string>

namespace tessavo::host::win {

// The PowerShell command that asks for the executable's Authenticode status.
std::string signature_status_command(const std::string& exe_path);

// The executable's signature status as PowerShell prints it (trimmed); "unknown" when `powershell`
// cannot be started. The exit code and standard error are not looked at.
std::string signature_status(const std::string& exe_path, const std::string& powershell = "powershell");

// The exit hook: `taskkill /F /IM adb.exe`, waited for; every failure is ignored.
void stop_adb_processes(const std::string& taskkill = "taskkill");

}  // namespace tessavo::host::win
