#pragma once
// The command-line requests that are answered in text instead of a window, so they work without a
// graphical session, as desktop programs on Linux do.
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace tessavo::app {

// The text for the first `--help` or `--version` among the arguments after the program's path
// (whole arguments, same letter case); nothing when there is neither.
std::optional<std::string> informational_answer(const std::vector<std::string>& args,
                                                const config::AppConfig& config);

// "Tessavo For Apps 2.0.3" and a line feed.
std::string version_text(const config::AppConfig& config);

// What the options do, ending in a line feed.
std::string usage_text(const config::AppConfig& config);

}  // namespace tessavo::app
