#include "src/app/command_line.hpp"

#include "src/app/debug_banner.hpp"

namespace tessavo::app {

std::string version_text(const config::AppConfig& config) {
  const config::SemVer& v = config.package.version;
  std::string text = config.product_name + " " + std::to_string(v.major) + "." + std::to_string(v.minor) +
                     "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) text += "-" + v.pre_release;
  if (!v.build.empty()) text += "+" + v.build;
  return text + "\n";
}

std::string usage_text(const config::AppConfig& config) {
  const std::string& name = config.main_executable_name;
  return "Usage: " + name + " [" + std::string(kDebugFlag) + "] [--automation]\n" + "Opens the " +
         config.product_name +
         " window.\n"
         "\n"
         "  " +
         std::string(kDebugFlag) +
         "      debug mode: prints the version, platform, executable path and\n"
         "                signature status at start\n"
         "  --automation  lets WebKitWebDriver drive the window (end-to-end tests)\n"
         "  --help        prints this text\n"
         "  --version     prints the version\n"
         "\n"
         "It needs a graphical session; on a machine without one, start it under xvfb-run (xvfb-run " +
         name + ").\n";
}

std::optional<std::string> informational_answer(const std::vector<std::string>& args,
                                                const config::AppConfig& config) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") return usage_text(config);
    if (args[i] == "--version") return version_text(config);
  }
  return std::nullopt;
}

}  // namespace tessavo::app
