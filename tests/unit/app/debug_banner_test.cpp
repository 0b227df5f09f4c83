#include "src/app/debug_banner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.hpp"

namespace tessavo::app {
namespace {
using tessavo::testing::TempDir;

TEST(DebugFlag, OnlyTheWholeArgumentInTheSameCaseCounts) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  const Case cases[] = {
      {{"zorv"}, false},
      {{"zorv", "--kelmor"}, true},
      {{"zorv", "a", "b", "--kelmor"}, true},
      {{"--kelmor"}, true},  // the program's own path is examined too
      {{"zorv", "--kelmor=1"}, false},
      {{"zorv", "--KELMOR"}, false},
      {{"zorv", " --kelmor"}, false},
      {{"zorv", "--kelmor\xFF"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_debug_flag(c.args), c.expected) << c.args.back();
}

TEST(DebugBanner, PrintsTheBoxAndTheFacts) {
  std::string banner = debug_banner("2.0.3", "linux x86_64", "/opt/zorv", "unknown");
  std::string rule;
  for (int i = 0; i < 38; ++i) rule += "\xE2\x95\x90";
  std::string expected =
      "\n"
      "  \xE2\x95\x94" +
      rule +
      "\xE2\x95\x97\n"
      "  \xE2\x95\x91   Tessavo for Apps                   \xE2\x95\x91\n"
      "  \xE2\x95\x91   Debug Mode                         \xE2\x95\x91\n"
      "  \xE2\x95\x9A" +
      rule +
      "\xE2\x95\x9D\n"
      "\n"
      "  Version:    2.0.3\n"
      "  Platform:   linux x86_64\n"
      "  Path:       /opt/zorv\n"
      "  Signed:     unknown\n"
      "\n";
  EXPECT_EQ(banner, expected);
  EXPECT_EQ(build_platform(), "linux x86_64");
}

TEST(PowershellQuote, DoublesEverySingleQuoteCharacter) {
  struct Case {
    std::string input, expected;
  };
  const Case cases[] = {
      {"C:\\Program Files\\zorv.exe", "C:\\Program Files\\zorv.exe"},
      {"C:\\it's\\zorv.exe", "C:\\it''s\\zorv.exe"},
      {"a\xE2\x80\x98"
       "b",
       "a\xE2\x80\x98\xE2\x80\x98"
       "b"},
      {"\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9B",
       "\xE2\x80\x99\xE2\x80\x99\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B"},
      {"''", "''''"},
  };
  for (const auto& c : cases) EXPECT_EQ(powershell_single_quote_escape(c.input), c.expected);
}

TEST(SignatureStatus, UnknownWithoutPowershell) {
  EXPECT_EQ(signature_status("/opt/zorv", "tessavo-no-powershell-here"), "unknown");
}

TEST(SignatureStatus, ThePathReachesPowershellAsOneQuotedString) {
  TempDir dir;
  // A stand-in that answers with its third argument, padded with white space.
  auto script = dir.write("powershell", "#!/bin/sh\nprintf '  %s|%s|%s \\n' \"$1\" \"$2\" \"$3\"\n");
  ::chmod(script.c_str(), 0755);
  std::string status = signature_status("/opt/it's/zorv", script.string());
  EXPECT_EQ(status, "-NoProfile|-Command|(Get-AuthenticodeSignature '/opt/it''s/zorv').Status");
}

}  // namespace
}  // namespace tessavo::app
