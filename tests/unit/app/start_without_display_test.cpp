// The real executable started with no graphical session at all.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/process.hpp"
#include "config/app_config.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo {
namespace {

// No X or Wayland display, and an empty runtime folder so no default Wayland socket is found either.
CapturedRun run_without_display(const std::vector<std::string>& args) {
  testing::TempDir runtime;
  std::vector<std::string> command = {"-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "-u",
                                      "GDK_BACKEND",
                                      "XDG_RUNTIME_DIR=" + runtime.path().string(),
                                      TESSAVO_ZORV};
  command.insert(command.end(), args.begin(), args.end());
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  std::optional<CapturedRun> run = run_captured("env", command, options);
  if (!run) throw std::runtime_error("env could not be started");
  return *run;
}

TEST(StartWithoutDisplay, SaysInOneLineThatAGraphicalSessionIsNeeded) {
  CapturedRun run = run_without_display({});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("zorv needs a graphical session", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("xvfb-run"), std::string::npos) << run.err;
}

TEST(StartWithoutDisplay, HelpAndVersionAnswer) {
  struct Case {
    const char* arg;
    const char* starts;
  };
  const std::string version = "Tessavo For Apps " + std::string(config::kVersion) + "\n";
  for (const Case& c :
       {Case{"--help", "Usage: zorv [--kelmor] [--automation]\n"}, Case{"--version", version.c_str()}}) {
    CapturedRun run = run_without_display({c.arg});
    ASSERT_FALSE(run.timed_out) << c.arg;
    EXPECT_EQ(run.exit_code, 0) << c.arg << ": " << run.err;
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
    EXPECT_EQ(run.err, "") << c.arg;
  }
}

}  // namespace
}  // namespace tessavo
