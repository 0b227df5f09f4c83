#pragma once
// Plugins that need the windows, the main loop or GIO; each registers its "plugin:" commands.
#include <filesystem>
#include <string>
#include <vector>

#include "src/shell/plugins/plugin.hpp"

namespace tessavo::shell {

class ShellApp;

void add_window_plugin(PluginRegistry& registry, ShellApp& app);
void add_webview_plugin(PluginRegistry& registry, ShellApp& app);
void add_event_plugin(PluginRegistry& registry, ShellApp& app);
void add_dialog_plugin(PluginRegistry& registry, ShellApp& app);
void add_opener_plugin(PluginRegistry& registry, ShellApp& app);
void add_http_plugin(PluginRegistry& registry, ShellApp& app);
void add_shell_plugin(PluginRegistry& registry, ShellApp& app);
void add_process_plugin(PluginRegistry& registry, ShellApp& app);

// The setup hook: the main window's minimum size and no system frame. Throws when there is no
// window labelled "main".
void setup_main_window(ShellApp& app);

// Starts the program again with the same arguments; returns only when that fails.
void restart_process(const std::vector<std::string>& argv);

}  // namespace tessavo::shell
