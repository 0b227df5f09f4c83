#include <stdexcept>

#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {
namespace {

// The window a call names ("label"), else the caller's own window.
ShellWindow& target_window(ShellApp& app, const PluginCall& call) {
  std::string label = call.args.optional_text("label").value_or(call.window_label);
  ShellWindow* w = app.window(label);
  if (!w) throw PluginError("window not found: " + label);
  return *w;
}

Json size_of(ShellWindow& w, bool outer) {
  int width = 0, height = 0;
  gtk_window_get_size(w.window, &width, &height);
  if (outer) {
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window))) {
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      width = frame.width;
      height = frame.height;
    }
  }
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  return Json{{"width", width * scale}, {"height", height * scale}};
}

Json position_of(ShellWindow& w) {
  int x = 0, y = 0;
  gtk_window_get_position(w.window, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window));
  return Json{{"x", x * scale}, {"y", y * scale}};
}

void begin_drag(ShellWindow& w, std::optional<GdkWindowEdge> edge) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) throw PluginError("no pointer to drag with");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  if (edge) {
    gtk_window_begin_resize_drag(w.window, *edge, 1, x, y, GDK_CURRENT_TIME);
  } else {
    gtk_window_begin_move_drag(w.window, 1, x, y, GDK_CURRENT_TIME);
  }
}

GdkWindowEdge edge_named(const std::string& name) {
  static const std::pair<const char*, GdkWindowEdge> kEdges[] = {
      {"East", GDK_WINDOW_EDGE_EAST},
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
      {"West", GDK_WINDOW_EDGE_WEST},
  };
  for (const auto& [text, edge] : kEdges) {
    if (name == text) return edge;
  }
  throw PluginError("unknown resize direction: " + name);
}

void toggle_maximize(ShellWindow& w) {
  if (gtk_window_is_maximized(w.window))
    gtk_window_unmaximize(w.window);
  else
    gtk_window_maximize(w.window);
}

}  // namespace

void add_window_plugin(PluginRegistry& registry, ShellApp& app) {
  ShellApp* shell = &app;
  using Body = std::function<Json(ShellWindow&, PluginCall&)>;
  auto add = [&](const char* command, Body body) {
    registry.add("window", command, RunOn::Gui,
                 [shell, body = std::move(body)](PluginCall& call) -> std::optional<Json> {
                   return body(target_window(*shell, call), call);
                 });
  };
  auto action = [&](const char* command, std::function<void(ShellWindow&)> act) {
    add(command, [act = std::move(act)](ShellWindow& w, PluginCall&) {
      act(w);
      return Json(nullptr);
    });
  };

  action("minimize", [](ShellWindow& w) { gtk_window_iconify(w.window); });
  action("unminimize", [](ShellWindow& w) { gtk_window_deiconify(w.window); });
  action("maximize", [](ShellWindow& w) { gtk_window_maximize(w.window); });
  action("unmaximize", [](ShellWindow& w) { gtk_window_unmaximize(w.window); });
  action("toggle_maximize", toggle_maximize);
  action("internal_toggle_maximize", [](ShellWindow& w) {
    if (gtk_window_get_resizable(w.window)) toggle_maximize(w);
  });
  action("close", [](ShellWindow& w) { gtk_window_close(w.window); });
  action("destroy", [](ShellWindow& w) { gtk_widget_destroy(GTK_WIDGET(w.window)); });
  action("show", [](ShellWindow& w) { gtk_widget_show_all(GTK_WIDGET(w.window)); });
  action("hide", [](ShellWindow& w) { gtk_widget_hide(GTK_WIDGET(w.window)); });
  action("set_focus", [](ShellWindow& w) { gtk_window_present(w.window); });
  action("center", [](ShellWindow& w) { gtk_window_set_position(w.window, GTK_WIN_POS_CENTER); });
  action("start_dragging", [](ShellWindow& w) { begin_drag(w, std::nullopt); });
  add("start_resize_dragging", [](ShellWindow& w, PluginCall& call) {
    begin_drag(w, edge_named(call.args.text("value")));
    return Json(nullptr);
  });
  add("set_title", [](ShellWindow& w, PluginCall& call) {
    gtk_window_set_title(w.window, call.args.text("value").c_str());
    return Json(nullptr);
  });
  add("set_always_on_top", [](ShellWindow& w, PluginCall& call) {
    w.always_on_top = call.flag("value");
    gtk_window_set_keep_above(w.window, w.always_on_top);
    return Json(nullptr);
  });
  add("set_fullscreen", [](ShellWindow& w, PluginCall& call) {
    if (call.flag("value"))
      gtk_window_fullscreen(w.window);
    else
      gtk_window_unfullscreen(w.window);
    return Json(nullptr);
  });
  add("title", [](ShellWindow& w, PluginCall&) {
    const char* title = gtk_window_get_title(w.window);
    return Json(title ? title : "");
  });
  add("is_maximized",
      [](ShellWindow& w, PluginCall&) { return Json(static_cast<bool>(gtk_window_is_maximized(w.window))); });
  add("is_minimized", [](ShellWindow& w, PluginCall&) { return Json(w.minimized); });
  add("is_fullscreen", [](ShellWindow& w, PluginCall&) { return Json(w.fullscreen); });
  add("is_always_on_top", [](ShellWindow& w, PluginCall&) { return Json(w.always_on_top); });
  add("is_decorated", [](ShellWindow& w, PluginCall&) {
    return Json(static_cast<bool>(gtk_window_get_decorated(w.window)));
  });
  add("is_resizable", [](ShellWindow& w, PluginCall&) {
    return Json(static_cast<bool>(gtk_window_get_resizable(w.window)));
  });
  add("is_visible", [](ShellWindow& w, PluginCall&) {
    return Json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w.window))));
  });
  add("is_focused",
      [](ShellWindow& w, PluginCall&) { return Json(static_cast<bool>(gtk_window_is_active(w.window))); });
  add("is_enabled", [](ShellWindow& w, PluginCall&) {
    return Json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w.window))));
  });
  for (const char* always : {"is_closable", "is_maximizable", "is_minimizable"}) {
    add(always, [](ShellWindow&, PluginCall&) { return Json(true); });
  }
  add("inner_size", [](ShellWindow& w, PluginCall&) { return size_of(w, false); });
  add("outer_size", [](ShellWindow& w, PluginCall&) { return size_of(w, true); });
  add("inner_position", [](ShellWindow& w, PluginCall&) { return position_of(w); });
  add("outer_position", [](ShellWindow& w, PluginCall&) { return position_of(w); });
  add("scale_factor",
      [](ShellWindow& w, PluginCall&) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.window))); });
  add("theme", [](ShellWindow&, PluginCall&) {
    gboolean dark = FALSE;
    if (GtkSettings* settings = gtk_settings_get_default()) {
      g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    }
    return Json(dark ? "dark" : "light");
  });
  registry.add("window", "get_all_windows", RunOn::Gui, [shell](PluginCall&) -> std::optional<Json> {
    Json labels = Json::array();
    for (const std::string& label : shell->labels()) labels.push_back(label);
    return labels;
  });
}

void setup_main_window(ShellApp& app) {
  ShellWindow* main = app.window("main");
  if (!main) throw std::runtime_error("main window must exist");
  GdkGeometry geometry{};
  geometry.min_width = 1200;
  geometry.min_height = 800;
  gtk_window_set_geometry_hints(main->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(main->window, FALSE);
}

}  // namespace tessavo::shell
