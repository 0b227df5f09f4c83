#include "src/app/debug_banner.hpp"

#include <fmt/format.h>
#include <sys/utsname.h>

#include "common/process.hpp"
#include "common/utf8.hpp"

namespace tessavo::app {

bool has_debug_flag(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == kDebugFlag) return true;
  }
  return false;
}

std::string build_platform() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "macos";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  std::string arch = "x86_64";
#elif defined(__aarch64__)
  std::string arch = "aarch64";
#else
  std::string arch = "unknown";
#endif
  return os + " " + arch;
}

std::string signature_status(const std::string& exe_path, const std::string& powershell) {
  std::string command =
      fmt::format("(Get-AuthenticodeSignature '{}').Status", powershell_single_quote_escape(exe_path));
  auto run = run_captured(powershell, {"-NoProfile", "-Command", command});
  if (!run) return "unknown";
  return trim_unicode_whitespace(utf8_lossy(run->out));
}

std::string debug_banner(std::string_view version, std::string_view platform, std::string_view exe_path,
                         std::string_view signature) {
  std::string rule;
  for (int i = 0; i < 38; ++i) rule += "\xE2\x95\x90";  // ═
  auto boxed = [](std::string_view text) {
    std::string field = "   " + std::string(text);
    field.resize(38, ' ');
    return fmt::format("  \xE2\x95\x91{}\xE2\x95\x91\n", field);  // ║ ... ║
  };
  std::string out = "\n";
  out += fmt::format("  \xE2\x95\x94{}\xE2\x95\x97\n", rule);  // ╔ ╗
  out += boxed("Tessavo for Apps");
  out += boxed("Debug Mode");
  out += fmt::format("  \xE2\x95\x9A{}\xE2\x95\x9D\n", rule);  // ╚ ╝
  out += "\n";
  out += fmt::format("  Version:    {}\n", version);
  out += fmt::format("  Platform:   {}\n", platform);
  out += fmt::format("  Path:       {}\n", exe_path);
  out += fmt::format("  Signed:     {}\n", signature);
  out += "\n";
  return out;
}

}  // namespace tessavo::app
