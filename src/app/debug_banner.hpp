#pragma once
// The debug flag and the boxed banner that debug mode prints at start.
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::app {

inline constexpr std::string_view kDebugFlag = "--kelmor";

// True when one whole argument (the program's path included) equals the flag, in the same case.
bool has_debug_flag(const std::vector<std::string>& args);

// "linux x86_64" on this build: the operating system and the processor architecture.
std::string build_platform();

// Every single-quote character PowerShell accepts (U+0027, U+2018 to U+201B) doubled, so the text
// stays one single-quoted PowerShell string.
std::string powershell_single_quote_escape(std::string_view text);

// The executable's signature status as PowerShell reports it; "unknown" when PowerShell cannot be
// started. `powershell` names the program to start.
std::string signature_status(const std::string& exe_path, const std::string& powershell = "powershell");

// The eleven banner lines, each ending in a line feed.
std::string debug_banner(std::string_view version, std::string_view platform, std::string_view exe_path,
                         std::string_view signature);

}  // namespace tessavo::app
