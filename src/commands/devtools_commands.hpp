#pragma once
// start_devtools_proxy, stop_devtools_proxy and get_devtools_proxy_status: tasks on the shared runtime
// over one DevTools proxy registry.
#include <memory>
#include <string>
#include <vector>

#include "devtools/proxy_registry.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct DevtoolsCommandOptions {
  // Required: the registry these commands share, made once by the application.
  std::shared_ptr<devtools::DevToolsProxyRegistry> registry;
  // Browser origins a relay lets in. The bundled front end's origin is always among them, also when
  // a caller leaves it out.
  std::vector<std::string> allowed_origins;
};

void add_devtools_commands(app::CommandTable& table, DevtoolsCommandOptions options);

}  // namespace tessavo::commands
