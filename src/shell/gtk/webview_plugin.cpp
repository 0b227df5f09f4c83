#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {
namespace {

WindowSpec spec_from(const PluginCall& call) {
  const Json& options = call.args.value("options");
  if (!options.is_object()) call.args.fail("options", invalid_type(options, "a map"));
  auto text = [&](const char* key, std::string fallback) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return fallback;
    if (!it->is_string())
      call.args.fail("options", std::string("`") + key + "`: " + invalid_type(*it, "a string"));
    return it->get<std::string>();
  };
  auto number = [&](const char* key) -> std::optional<double> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return std::nullopt;
    if (!it->is_number())
      call.args.fail("options", std::string("`") + key + "`: " + invalid_type(*it, "a number"));
    return it->get<double>();
  };
  auto flag = [&](const char* key, bool fallback) {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return fallback;
    if (!it->is_boolean())
      call.args.fail("options", std::string("`") + key + "`: " + invalid_type(*it, "a boolean"));
    return it->get<bool>();
  };
  WindowSpec spec;
  spec.label = text("label", "");
  if (spec.label.empty()) call.args.fail("options", "missing field `label`");
  spec.url = text("url", "index.html");
  spec.title = text("title", "");
  spec.width = number("width").value_or(800);
  spec.height = number("height").value_or(600);
  spec.min_width = number("minWidth");
  spec.min_height = number("minHeight");
  spec.center = flag("center", false);
  spec.decorations = flag("decorations", true);
  spec.resizable = flag("resizable", true);
  spec.focus = flag("focus", true);
  spec.visible = flag("visible", true);
  spec.transparent = flag("transparent", false);
  spec.always_on_top = flag("alwaysOnTop", false);
  spec.maximized = flag("maximized", false);
  return spec;
}

}  // namespace

void add_webview_plugin(PluginRegistry& registry, ShellApp& app) {
  ShellApp* shell = &app;
  registry.add("webview", "create_webview_window", RunOn::Gui,
               [shell](PluginCall& call) -> std::optional<Json> {
                 shell->create_window(spec_from(call));
                 return Json(nullptr);
               });
  registry.add("webview", "get_all_webviews", RunOn::Gui, [shell](PluginCall&) -> std::optional<Json> {
    Json views = Json::array();
    for (const std::string& label : shell->labels())
      views.push_back(Json{{"label", label}, {"windowLabel", label}});
    return views;
  });
  registry.add("webview", "webview_close", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    std::string label = call.args.optional_text("label").value_or(call.window_label);
    ShellWindow* w = shell->window(label);
    if (!w) throw PluginError("webview not found: " + label);
    gtk_widget_destroy(GTK_WIDGET(w->window));
    return Json(nullptr);
  });
  registry.add(
      "webview", "internal_toggle_devtools", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
        ShellWindow* w = shell->window(call.window_label);
        if (!w || !shell->debug()) return Json(nullptr);  // developer tools exist in debug mode only
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w->view);
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector)) {
          webkit_web_inspector_close(inspector);
        } else {
          webkit_web_inspector_show(inspector);
        }
        return Json(nullptr);
      });
}

}  // namespace tessavo::shell
