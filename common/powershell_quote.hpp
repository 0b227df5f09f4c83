#pragma once
#include <string>
#include <string_view>

namespace tessavo {

// Every single-quote character PowerShell accepts (U+0027, U+2018 to U+201B) doubled, so the text
// stays one single-quoted PowerShell string.
std::string powershell_single_quote_escape(std::string_view text);

// The text escaped and put between single quotes: one PowerShell string literal.
std::string powershell_single_quoted(std::string_view text);

}  // namespace tessavo
