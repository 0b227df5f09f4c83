#include "ios/webinspector/tunnel_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessavo::ios::webinspector {

void tunnel_fatal(std::string_view what, std::string_view cause) {
  const std::string line = std::string(what) + ": " + std::string(cause) + "\n";
  std::fputs(line.c_str(), stderr);
  std::abort();
}

}  // namespace tessavo::ios::webinspector
