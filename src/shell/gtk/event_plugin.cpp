#include <cctype>

#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {
namespace {

// Event names: letters, digits, "-", "/", ":" and "_".
std::string event_name(const PluginCall& call) {
  std::string name = call.args.text("event");
  bool valid = !name.empty() && name.size() <= 256;
  for (char c : name) {
    valid = valid &&
            (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_');
  }
  if (!valid)
    call.args.fail("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`");
  return name;
}

}  // namespace

void add_event_plugin(PluginRegistry& registry, ShellApp& app) {
  auto events = app.events();
  auto next_id = std::make_shared<std::uint64_t>(1);
  registry.add("event", "listen", RunOn::Gui, [events, next_id](PluginCall& call) -> std::optional<Json> {
    events->page_listen(call.window_label, event_name(call));
    return Json((*next_id)++);
  });
  registry.add("event", "unlisten", RunOn::Gui, [events](PluginCall& call) -> std::optional<Json> {
    events->page_unlisten(call.window_label, event_name(call));
    return Json(nullptr);
  });
  registry.add("event", "emit", RunOn::Gui, [events](PluginCall& call) -> std::optional<Json> {
    events->emit(event_name(call), call.args.value("payload"));
    return Json(nullptr);
  });
  registry.add("event", "emit_to", RunOn::Gui, [events](PluginCall& call) -> std::optional<Json> {
    std::string name = event_name(call);
    const Json& target = call.args.value("target");
    std::string label;
    if (target.is_string())
      label = target.get<std::string>();
    else if (target.is_object() && target.contains("label") && target["label"].is_string())
      label = target["label"];
    else
      call.args.fail("target", invalid_type(target, "a window label"));
    events->emit_to(label, name, call.args.value("payload"));
    return Json(nullptr);
  });
}

}  // namespace tessavo::shell
