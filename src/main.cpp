#include <iostream>
#include <string>
#include <vector>

#include "src/app/startup.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  tessavo::app::StartedProcess started = tessavo::app::start_process(args);
  // The window shell takes over the main thread here once it exists.
  std::cerr << started.config.product_name << " " << started.config.package.version.major << "."
            << started.config.package.version.minor << "." << started.config.package.version.patch
            << ": the window shell is not part of this build yet." << std::endl;
  return 0;
}
