#pragma once
// Child processes the program starts for itself: the command line is built by the usual Windows
// rules so each argument arrives as given.
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo::host::win {

// One argument quoted for a Windows command line (as CommandLineToArgvW reads it back).
std::wstring quote_argument(const std::wstring& arg);
// The program and the arguments as one command line.
std::wstring command_line(const std::string& program, const std::vector<std::string>& args);

struct HiddenRun {
  std::string out;
  std::string err;
  unsigned long exit_code = 0;
};

// Starts the program without a console window (CREATE_NO_WINDOW), captures its standard output
// and standard error and waits for it to end, with no time limit. The system's text when it
// cannot be started.
Result<HiddenRun> run_hidden(const std::string& program, const std::vector<std::string>& args);

// Starts the program with default settings (its console shown, standard handles inherited) and
// waits for it: its exit code.
Result<int> run_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace tessavo::host::win
