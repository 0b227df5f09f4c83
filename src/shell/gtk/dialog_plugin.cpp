#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"

namespace tessavo::shell {
namespace {

struct PendingDialog {
  std::shared_ptr<app::ReplyChannel> reply;
  std::shared_ptr<PickedPaths> picked;
  bool multiple = false;
};

const Json& options_of(const PluginCall& call) {
  const Json& options = call.args.value("options");
  if (!options.is_null() && !options.is_object()) call.args.fail("options", invalid_type(options, "a map"));
  return options;
}

std::string option_text(const Json& options, const char* key) {
  if (!options.is_object()) return {};
  auto it = options.find(key);
  return it != options.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool option_flag(const Json& options, const char* key) {
  if (!options.is_object()) return false;
  auto it = options.find(key);
  return it != options.end() && it->is_boolean() && it->get<bool>();
}

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.value("name", std::string()).c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array()) {
      for (const Json& ext : filter["extensions"]) {
        if (ext.is_string()) gtk_file_filter_add_pattern(gtk_filter, ("*." + ext.get<std::string>()).c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

GtkWindow* parent_of(ShellApp& app, const PluginCall& call) {
  ShellWindow* w = app.window(call.window_label);
  return w ? w->window : nullptr;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    Json paths = Json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* item = files; item; item = item->next) {
      auto* name = static_cast<char*>(item->data);
      // A picked file may be read and written for the rest of the run.
      pending->picked->add(name);
      paths.push_back(std::string(name));
      g_free(name);
    }
    g_slist_free(files);
    if (!paths.empty()) result = pending->multiple ? paths : paths[0];
  }
  pending->reply->resolve(result);
  g_object_unref(dialog);
}

void run_file_dialog(ShellApp& app, PluginCall& call, GtkFileChooserAction action, const Json& options) {
  const char* accept = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open";
  std::string title = option_text(options, "title");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent_of(app, call), action, accept, "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  bool multiple = option_flag(options, "multiple") && action != GTK_FILE_CHOOSER_ACTION_SAVE;
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::string default_path = option_text(options, "defaultPath");
  if (!default_path.empty()) {
    if (g_file_test(default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, default_path.c_str());
    } else if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gchar* base = g_path_get_basename(default_path.c_str());
      gchar* folder = g_path_get_dirname(default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(base);
      g_free(folder);
    } else {
      gtk_file_chooser_set_filename(chooser, default_path.c_str());
    }
  }
  add_filters(chooser, options);
  auto* pending = new PendingDialog{call.reply, app.picked_paths(), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void add_dialog_plugin(PluginRegistry& registry, ShellApp& app) {
  ShellApp* shell = &app;
  registry.add("dialog", "open", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    const Json& options = options_of(call);
    run_file_dialog(*shell, call,
                    option_flag(options, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN,
                    options);
    return std::nullopt;
  });
  registry.add("dialog", "save", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    run_file_dialog(*shell, call, GTK_FILE_CHOOSER_ACTION_SAVE, options_of(call));
    return std::nullopt;
  });
  registry.add("dialog", "message", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    std::string message = call.args.text("message");
    std::string kind = call.args.optional_text("kind").value_or("info");
    std::string buttons = call.args.optional_text("buttons").value_or("Ok");
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    GtkButtonsType button_set = buttons == "YesNo"      ? GTK_BUTTONS_YES_NO
                                : buttons == "OkCancel" ? GTK_BUTTONS_OK_CANCEL
                                                        : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(parent_of(*shell, call), GTK_DIALOG_MODAL, type, button_set,
                                               "%s", message.c_str());
    if (auto title = call.args.optional_text("title"))
      gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    auto* reply = new std::shared_ptr<app::ReplyChannel>(call.reply);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                       std::unique_ptr<std::shared_ptr<app::ReplyChannel>> r(
                           static_cast<std::shared_ptr<app::ReplyChannel>*>(data));
                       (*r)->resolve(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
                       gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     reply);
    gtk_widget_show(dialog);
    return std::nullopt;
  });
}

}  // namespace tessavo::shell
