#pragma once
#include "src/shell/plugins/plugin.hpp"

namespace tessavo::shell {

// {platform, arch, family, version, type, locale, hostname, eol, exe_extension} of this host.
Json os_information();
// {name, version, identifier} of the application.
Json app_information();

// The OS plugin's and the app module's query commands.
void add_os_plugin(PluginRegistry& registry);
void add_app_plugin(PluginRegistry& registry);

}  // namespace tessavo::shell
