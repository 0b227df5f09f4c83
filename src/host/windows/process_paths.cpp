#include "src/host/windows/process_paths.hpp"

#include <windows.h>

#include <shellapi.h>

#include "src/host/windows/wide_text.hpp"

namespace tessavo::host::win {

Result<std::string> executable_path() {
  // Long paths can exceed MAX_PATH; the buffer grows until the name fits (at most 32,768 units).
  for (DWORD capacity = MAX_PATH; capacity <= 32768; capacity *= 2) {
    std::wstring buffer(capacity, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), capacity);
    if (n == 0) return make_error(last_os_error_text());
    if (n < capacity) return from_wide(std::wstring_view(buffer.data(), n));
  }
  return make_error(os_error_text(ERROR_INSUFFICIENT_BUFFER));
}

std::vector<std::string> relaunch_arguments() {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(from_wide(argv[i]));
  ::LocalFree(argv);
  return args;
}

}  // namespace tessavo::host::win
