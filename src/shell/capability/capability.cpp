#include "src/shell/capability/capability.hpp"

#include <fnmatch.h>

#include "config/app_config.hpp"

namespace tessavo::shell {
namespace {

using Kind = ScopeEntry::Kind;

const std::vector<std::string> kWindowPatterns = {"devtools-*", "main", "webview-debugger"};

struct ModuleCommands {
  std::string_view module;
  std::vector<std::string_view> commands;
};

const std::vector<ModuleCommands>& granted_commands() {
  static const std::vector<ModuleCommands> table = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", "shell_version"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"fs",
       {"copy_file",
        "create",
        "exists",
        "fstat",
        "ftruncate",
        "lstat",
        "mkdir",
        "open",
        "read",
        "read_dir",
        "read_file",
        "read_text_file",
        "read_text_file_lines",
        "read_text_file_lines_next",
        "remove",
        "rename",
        "seek",
        "stat",
        "truncate",
        "unwatch",
        "watch",
        "write",
        "write_file",
        "write_text_file"}},
      {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
      {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}},
      {"store",
       {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
        "save", "set", "values"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
        "set_visible"}},
      {"webview",
       {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
        "webview_close", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "set_always_on_top",
        "set_focus",
        "set_fullscreen",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unminimize"}},
  };
  return table;
}

// Keys whose grant list is longer than one; the extra grants carry the scope keys listed.
std::vector<std::optional<std::uint64_t>> grant_scopes(std::string_view module, std::string_view command) {
  using S = std::vector<std::optional<std::uint64_t>>;
  if (module == "fs") {
    static const std::vector<std::string_view> three = {"copy_file", "exists",    "mkdir",     "open",
                                                        "read_dir",  "read_file", "remove",    "rename",
                                                        "stat",      "write",     "write_file"};
    for (std::string_view c : three) {
      if (c == command) return S(3);
    }
    return S(2);
  }
  if (module == "http" && command == "fetch") return S{std::nullopt, 5};
  if (module == "opener" && command == "open_url") return S{std::nullopt, 2};
  if (module == "opener" && command == "open_path") return S{1};
  if (module == "shell" && command == "spawn") return S{3};
  if (module == "shell" && command == "execute") return S{4};
  if (module == "window" && command == "is_fullscreen") return S(2);
  return S(1);
}

ScopeEntry path_entry(std::string pattern) {
  return {Kind::Path, std::move(pattern), false, false};
}
ScopeEntry url_entry(std::string pattern) {
  return {Kind::Url, std::move(pattern), false, false};
}

std::vector<ScopeEntry> app_folder_entries(bool recursive) {
  std::vector<ScopeEntry> out;
  for (const char* variable : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
    out.push_back(path_entry(variable));
    out.push_back(path_entry(std::string(variable) + (recursive ? "/**" : "/*")));
  }
  return out;
}

}  // namespace

const Capability& Capability::builtin() {
  static const Capability capability = [] {
    Capability c;
    for (const ModuleCommands& module : granted_commands()) {
      for (std::string_view command : module.commands) {
        std::vector<Grant> grants;
        for (const auto& scope_key : grant_scopes(module.module, command)) {
          grants.push_back(Grant{true, kWindowPatterns, {}, scope_key});
        }
        c.granted_.emplace("plugin:" + std::string(module.module) + "|" + std::string(command),
                           std::move(grants));
      }
    }
    const std::string data_folder = "$DATA/" + std::string(config::kDataFolderName);
    const std::string sidecar(config::kAdbSidecar);
    c.command_scopes_[1] = Scope{{path_entry(data_folder), path_entry(data_folder + "/**")}, {}};
    c.command_scopes_[2] = Scope{{url_entry(std::string(config::kCommunitySite) + "/*"),
                                  url_entry("https://chrome-devtools-frontend.appspot.com/*"),
                                  url_entry("https://www.youtube.com/*"), url_entry("https://youtu.be/*")},
                                 {}};
    c.command_scopes_[3] = Scope{{ScopeEntry{Kind::Program, sidecar, true, true}}, {}};
    c.command_scopes_[4] = Scope{{ScopeEntry{Kind::Program, sidecar, true, true}}, {}};
    c.command_scopes_[5] = Scope{{url_entry("http://localhost:*"), url_entry("http://127.0.0.1:*")}, {}};

    Scope fs;
    for (bool recursive : {false, true, false, true}) {
      for (ScopeEntry& entry : app_folder_entries(recursive)) fs.allow.push_back(std::move(entry));
    }
    fs.allow.push_back(path_entry(data_folder));
    fs.allow.push_back(path_entry(data_folder + "/**"));
    c.module_scopes_.emplace("fs", std::move(fs));
    c.module_scopes_.emplace("opener", Scope{{url_entry("mailto:*"), url_entry("tel:*"),
                                              url_entry("http://*"), url_entry("https://*")},
                                             {}});
    return c;
  }();
  return capability;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  return ::fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

std::string_view plugin_module(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return {};
  std::string_view rest = key.substr(prefix.size());
  std::size_t bar = rest.find('|');
  return bar == std::string_view::npos ? std::string_view{} : rest.substr(0, bar);
}

std::string not_allowed_text(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by the access list of this window";
}

AccessDecision Capability::check(std::string_view key, std::string_view window_label, bool local_page) const {
  AccessDecision decision;
  if (!local_page) return decision;
  if (key.substr(0, 7) != "plugin:") {
    decision.allowed = true;
    return decision;
  }
  auto it = granted_.find(std::string(key));
  if (it == granted_.end()) return decision;
  for (const Grant& grant : it->second) {
    if (!grant.local) continue;
    bool matched = false;
    for (const std::string& pattern : grant.windows)
      matched = matched || label_matches(pattern, window_label);
    if (!matched) continue;
    decision.allowed = true;
    if (grant.scope_key) decision.scope_keys.push_back(*grant.scope_key);
  }
  return decision;
}

const Scope* Capability::command_scope(std::uint64_t key) const {
  auto it = command_scopes_.find(key);
  return it == command_scopes_.end() ? nullptr : &it->second;
}

const Scope* Capability::module_scope(std::string_view module) const {
  auto it = module_scopes_.find(module);
  return it == module_scopes_.end() ? nullptr : &it->second;
}

Scope Capability::effective_scope(std::string_view module,
                                  const std::vector<std::uint64_t>& scope_keys) const {
  Scope out;
  auto add = [&](const Scope* scope) {
    if (!scope) return;
    out.allow.insert(out.allow.end(), scope->allow.begin(), scope->allow.end());
    out.deny.insert(out.deny.end(), scope->deny.begin(), scope->deny.end());
  };
  for (std::uint64_t key : scope_keys) add(command_scope(key));
  add(module_scope(module));
  return out;
}

}  // namespace tessavo::shell
