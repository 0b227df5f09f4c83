#pragma once
#include <memory>

#include "src/shell/capability/path_variables.hpp"
#include "src/shell/capability/scope_check.hpp"
#include "src/shell/plugins/plugin.hpp"

namespace tessavo::shell {

struct FsContext {
  std::shared_ptr<const PathVariables> variables;
  std::shared_ptr<PickedPaths> picked;
};

// read_file, read_text_file, write_file, write_text_file, exists, mkdir, read_dir, remove,
// rename, stat, copy_file: every path checked against the call's scope after normalisation.
void add_fs_plugin(PluginRegistry& registry, FsContext context);

}  // namespace tessavo::shell
