#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime.hpp"
#include "src/app/command_line.hpp"
#include "src/app/dispatcher.hpp"
#include "src/app/startup.hpp"
#include "src/commands/adb_commands.hpp"
#include "src/commands/apk_commands.hpp"
#include "src/commands/devtools_commands.hpp"
#include "src/commands/elevation_commands.hpp"
#include "src/commands/firewall_commands.hpp"
#include "src/commands/host_commands.hpp"
#include "src/commands/ios_commands.hpp"
#include "src/commands/ios_webinspector_commands.hpp"
#include "src/commands/mdns_commands.hpp"
#include "src/commands/proxy_commands.hpp"
#include "src/commands/scrcpy_commands.hpp"
#include "src/shell/gtk/shell_app.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  tessavo::app::StartedProcess started = tessavo::app::start_process(args);
  if (std::optional<std::string> answer = tessavo::app::informational_answer(args, started.config)) {
    std::cout << *answer << std::flush;
    ::_exit(0);
  }

  tessavo::shell::ShellApp shell(started.config, started.state,
                                 tessavo::shell::shell_options_from_args(args, started.debug_mode));
  tessavo::Runtime runtime;
  tessavo::app::CommandTable table;
  tessavo::commands::add_host_commands(table, tessavo::host::make_platform_host_info());
  tessavo::commands::add_elevation_commands(table, tessavo::host::make_platform_elevation());
  tessavo::commands::add_firewall_commands(table, tessavo::host::make_platform_firewall());
  tessavo::commands::ProxyCommandOptions proxy_options;
  proxy_options.blocking = runtime.blocking_executor();
  proxy_options.loops = runtime.loop_executors();
  tessavo::commands::add_proxy_commands(table, std::move(proxy_options));
  tessavo::commands::add_ios_commands(table);
  tessavo::commands::IosWebInspectorCommandOptions web_inspector_options;
  web_inspector_options.blocking = runtime.blocking_executor();
  tessavo::commands::add_ios_webinspector_commands(table, std::move(web_inspector_options));
  tessavo::commands::add_scrcpy_commands(table);
  tessavo::commands::AdbCommandOptions adb_options;
  adb_options.blocking = runtime.blocking_executor();
  tessavo::commands::add_adb_commands(table, std::move(adb_options));
  tessavo::commands::add_apk_commands(table);
  tessavo::commands::add_mdns_commands(table);
  tessavo::commands::add_devtools_commands(
      table, {std::make_shared<tessavo::devtools::DevToolsProxyRegistry>(runtime.executor()), {}});
  auto dispatcher = std::make_shared<tessavo::app::Dispatcher>(std::move(table), runtime.executor());

  int code = 0;
  try {
    code = shell.run(dispatcher);
  } catch (const tessavo::shell::DisplayUnavailable& e) {
    std::cerr << e.what() << std::endl;
    code = 1;
  } catch (const std::exception& e) {
    std::cerr << "failed to run the application: " << e.what() << std::endl;
    code = 1;
  }
  // The process ends here: servers and tasks still running end with it, as at any exit.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}
