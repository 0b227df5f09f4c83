#pragma once
// Runs a child program to its end with its output captured. No shell is involved: the arguments
// reach the program exactly as given.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tessavo {

struct CapturedRun {
  std::string out;
  std::string err;
  int exit_code = -1;      // -1 when the child ended by a signal
  bool timed_out = false;  // the child was killed at the deadline
};

struct RunOptions {
  // No deadline when absent; at the deadline the child is killed and waited for.
  std::optional<std::chrono::milliseconds> timeout;
  // Extra variables for the child, on top of the parent's environment.
  std::vector<std::pair<std::string, std::string>> extra_env;
};

// Looks the program up in PATH when it has no slash. Fails with the system's text when the program
// cannot be started.
Result<CapturedRun> run_captured_or_error(const std::string& program, const std::vector<std::string>& args,
                                          const RunOptions& options = {});

// The same, answering nothing when the program cannot be started.
std::optional<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args,
                                        const RunOptions& options = {});

}  // namespace tessavo
