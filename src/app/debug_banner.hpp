#pragma once
// The debug flag and the boxed banner that debug mode prints at start.
#include <string>
#include <string_view>
#include <vector>

#include "common/powershell_quote.hpp"

namespace tessavo::app {

inline constexpr std::string_view kDebugFlag = "--kelmor";

// True when one whole argument (the program's path included) equals the flag, in the same case.
bool has_debug_flag(const std::vector<std::string>& args);

// "linux x86_64" on this build: the operating system and the processor architecture.
std::string build_platform();

// Shared with the Windows host layer, which starts PowerShell without this library.
using tessavo::powershell_single_quote_escape;

// The executable's signature status as PowerShell reports it; "unknown" when PowerShell cannot be
// started. `powershell` names the program to start.
std::string signature_status(const std::string& exe_path, const std::string& powershell = "powershell");

// The eleven banner lines, each ending in a line feed.
std::string debug_banner(std::string_view version, std::string_view platform, std::string_view exe_path,
                         std::string_view signature);

}  // namespace tessavo::app
