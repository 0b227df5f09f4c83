#include "src/host/elevation.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "common/powershell_quote.hpp"

namespace tessavo::host {

Json to_json(const ElevationStatus& status) {
  Json j = Json::object();
  j["is_elevated"] = status.is_elevated;
  j["platform"] = status.platform;
  return j;
}

std::string join_runas_parameters(const std::vector<std::string>& args) {
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) joined += ' ';
    joined += args[i];
  }
  return joined;
}

std::string restart_as_admin_script(const std::string& exe_path, const std::vector<std::string>& args) {
  std::string script = "Start-Process -FilePath " + powershell_single_quoted(exe_path);
  if (!args.empty()) {
    script += " -ArgumentList ";
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (i) script += ", ";
      script += powershell_single_quoted(args[i]);
    }
  }
  script += " -Verb RunAs";
  return script;
}

std::vector<std::string> restart_as_admin_powershell_args(const std::string& script) {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", script};
}

namespace {

class PlatformElevation final : public Elevation {
 public:
  PlatformElevation(std::unique_ptr<ElevationPlatform> platform, std::string name)
      : platform_(std::move(platform)), name_(std::move(name)) {}

  ElevationStatus check_elevated() override { return {platform_->token_elevated(), name_}; }

  Status elevate_process() override {
    if (platform_->token_elevated()) return make_error(std::string(kAlreadyElevated));
    auto path = platform_->executable_path();
    if (!path) return make_error("Failed to get executable path: " + path.error());
    // Exiting after a declined or failed start would lose the running program and its captured
    // data with nothing in its place, so only a started copy ends this one.
    auto started =
        platform_->shell_execute_runas(path.value(), join_runas_parameters(platform_->relaunch_arguments()));
    if (!started) return make_error("Failed to elevate process: " + started.error());
    platform_->pause(std::chrono::milliseconds(100));
    platform_->exit_process(0);
    std::abort();  // exit_process does not come back
  }

  Status restart_as_admin() override {
    if (platform_->token_elevated()) return make_error(std::string(kAlreadyElevated));
    auto path = platform_->executable_path();
    if (!path) return make_error("Failed to get executable path: " + path.error());
    std::string script = restart_as_admin_script(path.value(), platform_->relaunch_arguments());
    // PowerShell is waited for: Start-Process fails (non-zero exit) when the consent prompt is
    // declined, and then this process must keep running.
    auto exit_code = platform_->run_powershell(restart_as_admin_powershell_args(script));
    if (!exit_code) return make_error("Failed to restart as administrator: " + exit_code.error());
    if (exit_code.value() != 0) {
      return make_error(
          fmt::format("Failed to restart as administrator: the elevated start was declined or failed "
                      "(PowerShell exit code {})",
                      exit_code.value()));
    }
    platform_->exit_process(0);
    std::abort();  // exit_process does not come back
  }

 private:
  std::unique_ptr<ElevationPlatform> platform_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Elevation> make_elevation(std::unique_ptr<ElevationPlatform> platform,
                                          std::string platform_name) {
  return std::make_unique<PlatformElevation>(std::move(platform), std::move(platform_name));
}

}  // namespace tessavo::host
