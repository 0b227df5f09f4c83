#pragma once
#include <memory>

#include "src/shell/capability/path_variables.hpp"
#include "src/shell/plugins/plugin.hpp"

namespace tessavo::shell {

// resolve_directory, join, normalize, resolve, basename, dirname, extname, is_absolute.
void add_path_plugin(PluginRegistry& registry, std::shared_ptr<const PathVariables> variables);

}  // namespace tessavo::shell
