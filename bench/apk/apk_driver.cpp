// The two APK commands' work outside the program, for bench/apk/run.py:
//   apk-driver manifest|checksum PATH            prints the answer once, as the command would give it
//   apk-driver manifest|checksum PATH --calls N  makes N calls in this process and prints the time of
//                                                each in microseconds, one per line
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "android/apk/apk_checksum.hpp"
#include "android/apk/manifest_extraction.hpp"

namespace {

tessavo::Result<std::string> run(const std::string& command, const std::string& path) {
  if (command == "manifest") return tessavo::android::apk::extract_manifest_from_apk(path);
  return tessavo::android::apk::checksum_apk(path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string usage = "usage: apk-driver manifest|checksum PATH [--calls N]\n";
  if ((argc != 3 && argc != 5) ||
      (std::string(argv[1]) != "manifest" && std::string(argv[1]) != "checksum")) {
    std::cerr << usage;
    return 2;
  }
  const std::string command = argv[1], path = argv[2];
  if (argc == 3) {
    auto answer = run(command, path);
    if (!answer.ok()) {
      std::cerr << answer.error() << '\n';
      return 1;
    }
    std::fwrite(answer.value().data(), 1, answer.value().size(), stdout);
    if (command == "checksum") std::fputc('\n', stdout);
    return 0;
  }
  if (std::string(argv[3]) != "--calls") {
    std::cerr << usage;
    return 2;
  }
  const int calls = std::stoi(argv[4]);
  for (int i = 0; i < calls; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = run(command, path);
    const auto took = std::chrono::steady_clock::now() - start;
    if (!answer.ok()) {
      std::cerr << answer.error() << '\n';
      return 1;
    }
    std::printf("%.1f\n", std::chrono::duration<double, std::micro>(took).count());
  }
  return 0;
}
