#include "src/shell/gtk/default_handler.hpp"

#include <gio/gio.h>

namespace tessavo::shell {

void open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "no handler";
    if (error) g_error_free(error);
    throw std::runtime_error("failed to open " + uri + ": " + message);
  }
}

}  // namespace tessavo::shell
