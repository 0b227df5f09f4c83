#include "src/app/startup.hpp"

#include <unistd.h>

#include <limits.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/stack_thread.hpp"
#include "common/utf8.hpp"
#include "src/app/debug_banner.hpp"
#include "src/app/dotenv.hpp"

namespace tessavo::app {

std::string executable_path() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0) return {};
  return utf8_lossy(std::string_view(buffer, static_cast<std::size_t>(n)));
}

StartedProcess start_process(const std::vector<std::string>& args) {
  load_dotenv_from_working_folder();

  StartedProcess started;
  started.debug_mode = has_debug_flag(args);
  if (started.debug_mode) {
    std::string path = executable_path();
    std::cout << debug_banner(config::kVersion, build_platform(), path, signature_status(path)) << std::flush;
  }

  started.state = std::make_shared<StateRegistry>();
  auto start_time = std::make_shared<AppStartTime>();
  start_time->seconds = seconds_since_epoch_now();
  started.state->manage(start_time);
  started.state->manage(std::make_shared<DebugMode>(DebugMode{started.debug_mode}));

  constexpr std::size_t kConfigStack = 8 * 1024 * 1024;
  std::string failure;
  Status created = run_on_thread_with_stack("app-config", kConfigStack, [&] {
    try {
      started.config = config::build_app_config();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  });
  if (!created.ok()) {
    std::cerr << "failed to create the configuration thread with an 8 MiB stack: " << created.error()
              << std::endl;
    std::exit(1);
  }
  if (!failure.empty()) {
    std::cerr << failure << std::endl;
    std::exit(1);
  }
  return started;
}

}  // namespace tessavo::app
