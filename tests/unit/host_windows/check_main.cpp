#include <cstdlib>

#include "tests/unit/host_windows/check.hpp"

namespace tessavo::check {
namespace {
int passed = 0;
int failed = 0;
std::string current;
}  // namespace

std::vector<Case>& cases() {
  static std::vector<Case> all;
  return all;
}

void record(bool ok, const std::string& what, const char* file, int line) {
  (ok ? passed : failed)++;
  std::cout << (ok ? "  ok    " : "  FAIL  ") << current << ": " << what;
  if (!ok) std::cout << "  (" << file << ":" << line << ")";
  std::cout << "\n";
}

int run_all() {
  for (const auto& c : cases()) {
    current = c.name;
    try {
      c.body();
    } catch (const std::exception& e) {
      record(false, std::string("unexpected exception: ") + e.what(), __FILE__, __LINE__);
    }
  }
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  return failed == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace tessavo::check

// A test executable may act as a child of its own tests first (see child_modes).
int run_child_mode(int argc, char** argv);

int main(int argc, char** argv) {
  if (int code = run_child_mode(argc, argv); code >= 0) return code;
  return tessavo::check::run_all();
}
