#include "common/process.hpp"

#include <gtest/gtest.h>

#include "common/os_error.hpp"
#include "common/stack_thread.hpp"

#include <pthread.h>

namespace tessavo {
namespace {

TEST(RunCaptured, CapturesBothStreamsAndTheExitCode) {
  auto run = run_captured("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out, "out");
  EXPECT_EQ(run->err, "err");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->timed_out);
}

TEST(RunCaptured, PassesArgumentsWithoutAShell) {
  auto run = run_captured("printf", {"%s|", "a b", "it's", "$HOME"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out, "a b|it's|$HOME|");
}

TEST(RunCaptured, AMissingProgramIsNotStarted) {
  EXPECT_FALSE(run_captured("tessavo-no-such-program", {}).has_value());
}

TEST(RunCaptured, KillsAChildAtItsDeadline) {
  RunOptions options;
  options.timeout = std::chrono::milliseconds(200);
  auto run = run_captured("sleep", {"30"}, options);
  ASSERT_TRUE(run.has_value());
  EXPECT_TRUE(run->timed_out);
}

TEST(RunCaptured, AddsEnvironmentVariables) {
  RunOptions options;
  options.extra_env = {{"ADB_MDNS", "0"}};
  auto run = run_captured("sh", {"-c", "printf %s \"$ADB_MDNS\""}, options);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out, "0");
}

TEST(OsErrorText, NamesTheMessageAndTheCode) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
}

TEST(RunOnThreadWithStack, RunsWithTheRequestedStack) {
  std::size_t seen = 0;
  auto status = run_on_thread_with_stack("stack-test", 8 * 1024 * 1024, [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(status.ok());
  EXPECT_GE(seen, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace tessavo
