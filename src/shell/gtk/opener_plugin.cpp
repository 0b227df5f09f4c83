#include <glib.h>

#include "src/shell/gtk/default_handler.hpp"
#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {
namespace {

void launch(const std::string& uri) {
  try {
    open_with_default_handler(uri);
  } catch (const std::runtime_error& e) {
    throw PluginError(e.what());
  }
}

std::string file_uri(const std::filesystem::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) throw PluginError("not a local path: " + path.string());
  std::string out = uri;
  g_free(uri);
  return out;
}

}  // namespace

void add_opener_plugin(PluginRegistry& registry, ShellApp& app) {
  auto variables = app.path_variables();
  registry.add("opener", "open_url", RunOn::Gui, [](PluginCall& call) -> std::optional<Json> {
    std::string url = call.args.text("url");
    if (!url_allowed(call.scope, url)) throw PluginError("Not allowed to open url " + url);
    launch(url);
    return Json(nullptr);
  });
  registry.add("opener", "open_path", RunOn::Gui, [variables](PluginCall& call) -> std::optional<Json> {
    std::filesystem::path path = call.args.text("path");
    if (!path_allowed(call.scope, path, *variables))
      throw PluginError("Not allowed to open path " + path.string());
    launch(file_uri(*resolve_for_scope(path)));
    return Json(nullptr);
  });
  registry.add("opener", "reveal_item_in_dir", RunOn::Gui,
               [variables](PluginCall& call) -> std::optional<Json> {
                 std::filesystem::path path = call.args.text("path");
                 if (!path_allowed(call.scope, path, *variables))
                   throw PluginError("Not allowed to open path " + path.string());
                 launch(file_uri(resolve_for_scope(path)->parent_path()));
                 return Json(nullptr);
               });
}

}  // namespace tessavo::shell
