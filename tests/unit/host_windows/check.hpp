#pragma once
// A tiny test harness for executables that run where GoogleTest is not available (the Windows
// cross-build under wine). Each check prints its outcome and is counted; the run ends with
// "N passed, N failed" and a non-zero exit code after any failure.
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tessavo::check {

struct Case {
  std::string name;
  std::function<void()> body;
};

std::vector<Case>& cases();
void record(bool ok, const std::string& what, const char* file, int line);

struct Register {
  Register(const char* name, std::function<void()> body) { cases().push_back({name, std::move(body)}); }
};

template <typename T>
std::string show(const T& value) {
  std::ostringstream out;
  if constexpr (std::is_convertible_v<T, std::string_view>) {
    out << '"' << std::string_view(value) << '"';
  } else if constexpr (std::is_same_v<T, bool>) {
    out << (value ? "true" : "false");
  } else {
    out << value;
  }
  return out.str();
}

template <typename A, typename B>
void equal(const A& actual, const B& expected, const char* text, const char* file, int line) {
  bool ok = actual == expected;
  std::string what = text;
  if (!ok) what += "\n      actual:   " + show(actual) + "\n      expected: " + show(expected);
  record(ok, what, file, line);
}

}  // namespace tessavo::check

#define CHECK_CONCAT2(a, b) a##b
#define CHECK_CONCAT(a, b) CHECK_CONCAT2(a, b)
#define TEST_CASE(name)                                                      \
  static void CHECK_CONCAT(check_case_, __LINE__)();                         \
  static ::tessavo::check::Register CHECK_CONCAT(check_register_, __LINE__)( \
      name, CHECK_CONCAT(check_case_, __LINE__));                            \
  static void CHECK_CONCAT(check_case_, __LINE__)()
#define CHECK(condition) \
  ::tessavo::check::record(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected) \
  ::tessavo::check::equal((actual), (expected), #actual " == " #expected, __FILE__, __LINE__)
