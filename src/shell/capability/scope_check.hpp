#pragma once
// Checking a call's target against its scope. Paths are made absolute, normalised and resolved
// through symbolic links before they are matched, so ".." and links never leave a scope.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/capability/capability.hpp"
#include "src/shell/capability/path_variables.hpp"

namespace tessavo::shell {

// The path the file system would act on: absolute, without "." and "..", every existing link
// resolved (also a dangling final link). Nothing for a relative path.
std::optional<std::filesystem::path> resolve_for_scope(const std::filesystem::path& path);

// Matches a resolved path against a pattern whose variable is already replaced: "*" within one
// component, "**" any number of components. Letters are compared exactly: on Linux "Data" and "data"
// are two folders.
bool path_pattern_matches(std::string_view pattern, std::string_view path);

// Matches an address against an address pattern ("*" any run). http/https addresses are
// compared in their parsed, rebuilt form, so user information cannot disguise the host.
bool url_pattern_matches(std::string_view pattern, std::string_view url);

// Files the user picked in a dialog; the file-system scope admits them for the rest of the run.
class PickedPaths {
 public:
  void add(const std::filesystem::path& path);
  bool contains(const std::filesystem::path& resolved) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> paths_;
};

// The resolved form of `path` (see resolve_for_scope) when the scope admits it, nothing otherwise.
// Callers act on this very path, so the file checked is the file used.
std::optional<std::filesystem::path> path_in_scope(const Scope& scope, const std::filesystem::path& path,
                                                   const PathVariables& variables,
                                                   const PickedPaths* picked = nullptr);
bool path_allowed(const Scope& scope, const std::filesystem::path& path, const PathVariables& variables,
                  const PickedPaths* picked = nullptr);
bool url_allowed(const Scope& scope, std::string_view url);
bool program_allowed(const Scope& scope, std::string_view program, bool sidecar);

}  // namespace tessavo::shell
