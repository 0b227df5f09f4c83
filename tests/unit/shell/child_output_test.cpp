#include "src/shell/plugins/child_output.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tessavo::shell {
namespace {

std::vector<std::string> cut_lines(const std::vector<std::string>& chunks, std::size_t max) {
  LineCutter cutter(max);
  std::vector<std::string> lines;
  auto emit = [&](std::string line) { lines.push_back(std::move(line)); };
  for (const std::string& chunk : chunks) cutter.feed(chunk, emit);
  cutter.finish(emit);
  return lines;
}

struct CutCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> lines;
};

const std::string kMark = LineCutter::marker(8);

class LineCutterTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(LineCutterTest, KeepsEachLineWithinTheCap) {
  EXPECT_EQ(cut_lines(GetParam().chunks, 8), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineCutterTest,
    ::testing::Values(
        CutCase{"ShortLinesAndLineEnds", {"a\r\nbb\n", "\n", "c"}, {"a", "bb", "", "c"}},
        CutCase{"ExactlyTheCapWithACarriageReturn", {"12345678\r\n12345678\n"}, {"12345678", "12345678"}},
        CutCase{"OneBytePastTheCap", {"123456789\n"}, {"12345678" + kMark}},
        CutCase{"LongLineOverManyChunksThenReadingGoesOn",
                {"1234", "56789abc", std::string(100000, 'x'), "\r", "\nnext\n"},
                {"12345678" + kMark, "next"}},
        CutCase{"LongLastLineWithoutEnd", {"123456789abc"}, {"12345678" + kMark}},
        // "é" is two bytes; the cut falls between them and goes before it.
        CutCase{"NeverInsideACharacter", {"1234567\xC3\xA9xyz\n"}, {"1234567" + kMark}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// Runs the default main context until `done` holds or 20 seconds have passed.
bool run_until(const std::function<bool()>& done) {
  guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

GSubprocess* shell_child(const char* script) {
  GError* error = nullptr;
  GSubprocess* child =
      g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "/bin/sh", "-c", script, nullptr);
  EXPECT_NE(child, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  return child;
}

TEST(ChildOutput, ALongLineFromAChildIsCutAndTheNextLinesStillCome) {
  GSubprocess* child = shell_child("head -c 300000 /dev/zero | tr '\\0' x; printf '\\nafter\\nlast'");
  ASSERT_NE(child, nullptr);
  std::vector<std::string> lines;
  bool ended = false;
  read_lines(
      g_subprocess_get_stdout_pipe(child), kMaxChildLineBytes,
      [&](std::string line) { lines.push_back(std::move(line)); }, [&](std::string) { ended = true; });
  ASSERT_TRUE(run_until([&] { return ended; }));
  ASSERT_EQ(lines.size(), 3u);
  // Compared in parts, so a failure does not print the whole line.
  const std::string marker = LineCutter::marker(kMaxChildLineBytes);
  EXPECT_EQ(lines[0].size(), kMaxChildLineBytes + marker.size());
  EXPECT_EQ(lines[0].find_first_not_of('x'), kMaxChildLineBytes);
  EXPECT_TRUE(lines[0].ends_with(marker));
  EXPECT_EQ(lines[1], "after");
  EXPECT_EQ(lines[2], "last");
  g_object_unref(child);
}

TEST(ChildOutput, AWholeOutputIsKeptUpToTheCapAndTheChildStoppedPastIt) {
  struct Case {
    const char* script;
    std::size_t kept;
    bool truncated;
  };
  for (const Case& c : {Case{"head -c 1000 /dev/zero", 1000, false},
                        Case{"head -c 10485760 /dev/zero", kMaxChildOutputBytes, true}}) {
    SCOPED_TRACE(c.script);
    GSubprocess* child = shell_child(c.script);
    ASSERT_NE(child, nullptr);
    int stops = 0;
    std::optional<CollectedOutput> output;
    collect_output(
        g_subprocess_get_stdout_pipe(child), kMaxChildOutputBytes,
        [&] {
          ++stops;
          g_subprocess_force_exit(child);
        },
        [&](CollectedOutput collected) { output = std::move(collected); });
    ASSERT_TRUE(run_until([&] { return output.has_value(); }));
    EXPECT_EQ(output->bytes.size(), c.kept);
    EXPECT_EQ(output->bytes.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(output->truncated, c.truncated);
    EXPECT_EQ(output->error, "");
    EXPECT_EQ(stops, c.truncated ? 1 : 0);
    EXPECT_TRUE(g_subprocess_wait(child, nullptr, nullptr));
    EXPECT_EQ(g_subprocess_get_if_signaled(child), c.truncated);
    g_object_unref(child);
  }
}

}  // namespace
}  // namespace tessavo::shell
