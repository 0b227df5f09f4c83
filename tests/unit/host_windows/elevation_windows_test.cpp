#include <windows.h>

#include "src/host/elevation.hpp"
#include "src/host/windows/elevation_windows.hpp"
#include "src/host/windows/process_paths.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host::win {
namespace {

bool full_token() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  bool ok = ::GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
  ::CloseHandle(token);
  return ok && type == TokenElevationTypeFull;
}

TEST_CASE("elevation status of this process") {
  auto elevation = make_platform_elevation();
  auto status = elevation->check_elevated();
  std::cout << "      elevated: " << (status.is_elevated ? "yes" : "no") << "\n";
  CHECK_EQ(status.platform, "windows");
  CHECK_EQ(status.is_elevated, token_elevated());
  // A split token's full half is elevated; the limited half is not.
  if (full_token()) CHECK(status.is_elevated);
  if (status.is_elevated) {
    // An elevated process is never replaced: both restarts refuse and this process goes on.
    auto elevate = elevation->elevate_process();
    CHECK(!elevate.ok() && elevate.error() == "Already running as administrator");
    auto restart = elevation->restart_as_admin();
    CHECK(!restart.ok() && restart.error() == "Already running as administrator");
  }
}

TEST_CASE("executable path and relaunch arguments") {
  auto path = executable_path();
  CHECK(path.ok());
  if (path.ok()) {
    CHECK(path.value().size() > 4 && path.value().find(":\\") == 1);
    CHECK(path.value().find("host_windows_tests.exe") != std::string::npos);
  }
  CHECK(relaunch_arguments().empty());  // the suite runs without arguments
}

}  // namespace
}  // namespace tessavo::host::win
