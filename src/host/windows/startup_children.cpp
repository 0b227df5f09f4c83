#include "src/host/windows/startup_children.hpp"

#include "common/powershell_quote.hpp"
#include "common/utf8.hpp"
#include "src/host/windows/child_process.hpp"

namespace tessavo::host::win {

std::string signature_status_command(const std::string& exe_path) {
  return "(Get-AuthenticodeSignature " + powershell_single_quoted(exe_path) + ").Status";
}

std::string signature_status(const std::string& exe_path, const std::string& powershell) {
  auto run = run_hidden(powershell, {"-NoProfile", "-Command", signature_status_command(exe_path)});
  if (!run) return "unknown";
  return trim_unicode_whitespace(utf8_lossy(run.value().out));
}

void stop_adb_processes(const std::string& taskkill) {
  run_hidden(taskkill, {"/F", "/IM", "adb.exe"});
}

}  // namespace tessavo::host::win
