#pragma once
// Elevation: whether the program runs with administrator rights, and its replacement by an
// elevated copy of itself. The decisions live here; the operating-system calls sit behind
// ElevationPlatform so each platform (and a test) supplies its own.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessavo::host {

struct ElevationStatus {
  bool is_elevated = false;
  std::string platform;
};

Json to_json(const ElevationStatus& status);

inline constexpr std::string_view kAlreadyElevated = "Already running as administrator";

// What the three elevation commands answer. `elevate_process` and `restart_as_admin` do not come
// back when they succeed: the process has ended.
class Elevation {
 public:
  virtual ~Elevation() = default;
  virtual ElevationStatus check_elevated() = 0;
  virtual Status elevate_process() = 0;
  virtual Status restart_as_admin() = 0;
};

// The operating-system calls behind the Windows commands.
class ElevationPlatform {
 public:
  virtual ~ElevationPlatform() = default;
  // The process token's elevation; false when the token cannot be read.
  virtual bool token_elevated() = 0;
  // The running executable's full path, or the system's text for the failure.
  virtual Result<std::string> executable_path() = 0;
  // The command-line arguments after the program's own path.
  virtual std::vector<std::string> relaunch_arguments() = 0;
  // Starts `file` through the shell's "runas" verb, hidden. An error (with the system's text)
  // when no elevated copy was started, a declined consent prompt included.
  virtual Status shell_execute_runas(const std::string& file, const std::string& parameters) = 0;
  // Runs PowerShell with these arguments and waits for it: its exit code, or the system's text
  // when it cannot be started.
  virtual Result<int> run_powershell(const std::vector<std::string>& args) = 0;
  virtual void pause(std::chrono::milliseconds duration) = 0;
  // Ends the process with the code, standard output flushed, without the application's exit
  // sequence.
  [[noreturn]] virtual void exit_process(int code) = 0;
};

// The commands' logic over a platform; `platform_name` is what `check_elevated` reports.
std::unique_ptr<Elevation> make_elevation(std::unique_ptr<ElevationPlatform> platform,
                                          std::string platform_name);

// The elevation of the platform the program was built for.
std::unique_ptr<Elevation> make_platform_elevation();

// The relaunch arguments joined with one blank, unquoted, as the "runas" parameters.
std::string join_runas_parameters(const std::vector<std::string>& args);

// The PowerShell command that starts `exe_path` elevated with `args`, each one a single-quoted
// PowerShell string.
std::string restart_as_admin_script(const std::string& exe_path, const std::vector<std::string>& args);

// The five PowerShell arguments that run the script.
std::vector<std::string> restart_as_admin_powershell_args(const std::string& script);

}  // namespace tessavo::host
