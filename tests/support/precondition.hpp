#pragma once
// A test's precondition that is missing (a program, root, a device file, a build): the test skips and
// says why. Under CI (CI set to "true" or "1") `make test` has installed every one of them, so a
// missing one means a broken set-up: the test fails with the reason instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::testing {

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && (std::string_view(ci) == "true" || std::string_view(ci) == "1");
}

}  // namespace tessavo::testing

// `missing`: an optional text, the reason the precondition is not met, or nothing when it is. Ends the
// test (or the SetUp it stands in) when something is missing.
#define REQUIRE_PRECONDITION(missing)                                                                 \
  switch (0)                                                                                          \
  case 0:                                                                                             \
  default:                                                                                            \
    if (const std::optional<std::string> precondition_missing_ = (missing); !precondition_missing_) { \
    } else if (::tessavo::testing::under_ci())                                                        \
      GTEST_FAIL() << "missing under CI, where it must be installed: " << *precondition_missing_;     \
    else                                                                                              \
      GTEST_SKIP() << *precondition_missing_
