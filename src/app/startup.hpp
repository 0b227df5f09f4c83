#pragma once
// Process start-up up to the point where the shell takes over the main thread.
#include <memory>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/app/managed_state.hpp"

namespace tessavo::app {

struct StartedProcess {
  bool debug_mode = false;
  std::shared_ptr<StateRegistry> state;
  config::AppConfig config;
};

// The path of the running executable; empty when it cannot be read.
std::string executable_path();

// Loads `.env`, reads the debug flag, prints the banner in debug mode, registers the managed
// state and builds the configuration on its own 8 MiB thread. Stops the process (exit code 1,
// message on standard error) when the configuration cannot be built.
StartedProcess start_process(const std::vector<std::string>& args);

}  // namespace tessavo::app
