#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "src/host/elevation.hpp"
#include "src/host/windows/child_process.hpp"
#include "src/host/windows/elevation_windows.hpp"
#include "src/host/windows/process_paths.hpp"
#include "src/host/windows/wide_text.hpp"

namespace tessavo::host {
namespace win {

bool token_elevated() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  bool elevated = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  ::CloseHandle(token);
  return elevated;
}

namespace {

class WindowsElevationPlatform final : public ElevationPlatform {
 public:
  bool token_elevated() override { return win::token_elevated(); }
  Result<std::string> executable_path() override { return win::executable_path(); }
  std::vector<std::string> relaunch_arguments() override { return win::relaunch_arguments(); }

  Status shell_execute_runas(const std::string& file, const std::string& parameters) override {
    std::wstring wide_file = to_wide(file), wide_parameters = to_wide(parameters);
    ::SetLastError(ERROR_SUCCESS);
    auto result = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"runas", wide_file.c_str(), wide_parameters.c_str(), nullptr, SW_HIDE));
    // Values up to 32 are failures; a declined consent prompt is ERROR_CANCELLED.
    if (result > 32) return ok_status();
    DWORD code = ::GetLastError();
    if (code == ERROR_SUCCESS) code = static_cast<DWORD>(result);
    return make_error(os_error_text(code));
  }

  Result<int> run_powershell(const std::vector<std::string>& args) override {
    return run_and_wait("powershell", args);
  }

  void pause(std::chrono::milliseconds duration) override { ::Sleep(static_cast<DWORD>(duration.count())); }

  [[noreturn]] void exit_process(int code) override {
    std::cout.flush();
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(code));
  }
};

}  // namespace
}  // namespace win

std::unique_ptr<Elevation> make_platform_elevation() {
  return make_elevation(std::make_unique<win::WindowsElevationPlatform>(), "windows");
}

}  // namespace tessavo::host
