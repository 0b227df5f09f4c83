#include "src/app/command_line.hpp"

#include <gtest/gtest.h>

namespace tessavo::app {
namespace {

TEST(CommandLine, TheFirstWholeHelpOrVersionAfterTheProgramIsAnswered) {
  const config::AppConfig config = config::build_app_config();
  const std::string usage = usage_text(config);
  const std::string version = version_text(config);
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{"zorv"}, std::nullopt},
      {{"zorv", "--kelmor"}, std::nullopt},
      {{"zorv", "--help"}, usage},
      {{"zorv", "--automation", "--version"}, version},
      {{"zorv", "--version", "--help"}, version},
      {{"--help"}, std::nullopt},  // the program's own path is no request
      {{"zorv", "--HELP"}, std::nullopt},
      {{"zorv", "--version=1"}, std::nullopt},
      {{"zorv", "-h"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(informational_answer(c.args, config), c.expected) << c.args.back();
}

TEST(CommandLine, TextsNameTheProgramItsOptionsAndItsVersion) {
  const config::AppConfig config = config::build_app_config();
  EXPECT_EQ(version_text(config), "Tessavo For Apps " + std::string(config::kVersion) + "\n");
  const std::string usage = usage_text(config);
  EXPECT_EQ(usage.rfind("Usage: zorv [--kelmor] [--automation]\n", 0), 0u) << usage;
  EXPECT_NE(usage.find("xvfb-run"), std::string::npos);
}

}  // namespace
}  // namespace tessavo::app
