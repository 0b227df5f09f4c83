// The Windows test executable doubles as the child its process tests start.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "src/host/windows/wide_text.hpp"

using tessavo::host::win::from_wide;

int run_child_mode(int, char**) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!argv || count < 2) return -1;
  std::wstring mode = argv[1];
  if (mode == L"--child-echo") {
    // Each argument after the mode, each followed by a unit separator.
    for (int i = 2; i < count; ++i) std::fputs((from_wide(argv[i]) + "\x1f").c_str(), stdout);
    std::fputs("err-text", stderr);
    return 7;
  }
  if (mode == L"--child-console") {
    std::fputs(::GetConsoleWindow() ? "window" : "none", stdout);
    return 0;
  }
  if (mode == L"--child-sleep") {
    for (int i = 0; i < 300; ++i) ::Sleep(100);  // 30 s at most: the test ends it sooner
    return 0;
  }
  if (mode == L"-NoProfile" && count == 4) {
    // Stands in for PowerShell: answers with the command it was given, padded with white space.
    std::fputs(("  " + from_wide(argv[3]) + "\r\n").c_str(), stdout);
    return 0;
  }
  return -1;
}
