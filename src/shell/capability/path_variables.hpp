#pragma once
// The folders behind "$DATA", "$APPDATA", ... and the path module's base directories, following
// the XDG base-directory rules.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessavo::shell {

class PathVariables {
 public:
  // Reads HOME, XDG_*_HOME, XDG_*_DIR and TMPDIR from the environment; `identifier` names the
  // application's own folders; `resource_dir` is the folder of the executable.
  static PathVariables from_environment(std::string_view identifier, std::filesystem::path resource_dir);

  // A base directory by its front-end name ("Data", "AppData", "Home", ...); nothing when unknown.
  std::optional<std::filesystem::path> directory(std::string_view name) const;

  // A scope variable ("$DATA", "$APPDATA", ...); nothing when unknown.
  std::optional<std::filesystem::path> variable(std::string_view name) const;

  void set(std::string name, std::filesystem::path folder) { folders_[std::move(name)] = std::move(folder); }

 private:
  std::map<std::string, std::filesystem::path, std::less<>> folders_;
};

}  // namespace tessavo::shell
