#pragma once
// One top-level window holding one web view, addressed by its label.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace tessavo::shell {

struct WindowSpec {
  std::string label;
  std::string url = "index.html";  // relative: served from the app scheme
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height;
  bool center = true;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool visible = true;
  bool transparent = false;
  bool always_on_top = false;
  bool maximized = false;
};

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  int last_width = 0, last_height = 0;
  bool closing = false;      // its page was asked to close it and has not done so yet
  guint close_deadline = 0;  // the timer that closes it anyway
};

// Labels are ASCII letters, digits and "-", "/", ":", "_".
bool valid_window_label(const std::string& label);

// An absolute address for a window's page: relative paths go to the app scheme; http(s) and the
// app scheme pass; anything else is refused (nothing).
std::optional<std::string> window_page_url(const std::string& url);

}  // namespace tessavo::shell
