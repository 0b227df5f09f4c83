#include <unistd.h>

#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {

void add_process_plugin(PluginRegistry& registry, ShellApp& app) {
  ShellApp* shell = &app;
  registry.add("process", "exit", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    const Json& code = call.args.value("code");
    if (!code.is_null() && !code.is_number_integer()) call.args.fail("code", invalid_type(code, "i32"));
    shell->request_exit(code.is_null() ? 0 : code.get<int>(), false);
    return Json(nullptr);
  });
  registry.add("process", "restart", RunOn::Gui, [shell](PluginCall&) -> std::optional<Json> {
    shell->request_exit(0, true);
    return Json(nullptr);
  });
}

void restart_process(const std::vector<std::string>& argv) {
  if (argv.empty()) return;
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  ::execv("/proc/self/exe", pointers.data());
}

}  // namespace tessavo::shell
