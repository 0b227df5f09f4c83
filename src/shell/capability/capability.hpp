#pragma once
// The built-in capability: which shell and plugin commands the app's own pages may call, from
// which windows, and with which scopes.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::shell {

struct ScopeEntry {
  enum class Kind { Path, Url, Program };
  Kind kind = Kind::Path;
  std::string pattern;  // path or address pattern; program name for Program
  bool sidecar = false;
  bool any_args = false;
};

struct Scope {
  std::vector<ScopeEntry> allow;
  std::vector<ScopeEntry> deny;
};

struct Grant {
  bool local = true;
  std::vector<std::string> windows;   // label patterns, sorted
  std::vector<std::string> webviews;  // empty here
  std::optional<std::uint64_t> scope_key;
};

// Why a call was refused; empty when it may run.
struct AccessDecision {
  bool allowed = false;
  std::vector<std::uint64_t> scope_keys;  // of the admitting grants, in order
};

class Capability {
 public:
  static const Capability& builtin();

  // The check made before every "plugin:" call. Application commands (no prefix) need no grant
  // but still a local page.
  AccessDecision check(std::string_view key, std::string_view window_label, bool local_page) const;

  const std::map<std::string, std::vector<Grant>>& granted() const { return granted_; }
  const Scope* command_scope(std::uint64_t key) const;
  const Scope* module_scope(std::string_view module) const;

  // The command and module scopes that apply to one admitted call, as one list.
  Scope effective_scope(std::string_view module, const std::vector<std::uint64_t>& scope_keys) const;

 private:
  std::map<std::string, std::vector<Grant>> granted_;
  std::map<std::uint64_t, Scope> command_scopes_;
  std::map<std::string, Scope, std::less<>> module_scopes_;
};

// Shell-style wildcard match of a whole window label ("*", "?", "[...]"), case-sensitive.
bool label_matches(std::string_view pattern, std::string_view label);

// The module of a "plugin:module|command" key; empty for an application command.
std::string_view plugin_module(std::string_view key);

// The rejection text of a call no grant covers.
std::string not_allowed_text(std::string_view key);

}  // namespace tessavo::shell
