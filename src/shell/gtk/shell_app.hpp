#pragma once
// The desktop shell: the GTK main loop, the windows and their web views, the app and ipc schemes,
// the capability check, plugins and events.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_config.hpp"
#include "src/app/dispatcher.hpp"
#include "src/app/managed_state.hpp"
#include "src/shell/assets/asset_store.hpp"
#include "src/shell/capability/scope_check.hpp"
#include "src/shell/events/event_hub.hpp"
#include "src/shell/gtk/command_thread.hpp"
#include "src/shell/gtk/shell_window.hpp"
#include "src/shell/plugins/plugin.hpp"
#include "src/shell/plugins/resources.hpp"

namespace tessavo::shell {

class IpcResponder;

// Sent to a window whose page listens for it, instead of closing the window at once: the page
// cleans up and then destroys its window (or the shell does, after a few seconds).
inline constexpr std::string_view kCloseRequestedEvent = "tessavo://close-requested";

struct ShellOptions {
  bool automation = false;        // let WebKitWebDriver drive the windows
  bool debug = false;             // developer tools available
  std::vector<std::string> argv;  // for a restart
};

ShellOptions shell_options_from_args(const std::vector<std::string>& args, bool debug_mode);

// No display could be opened: there is no graphical session. Its text is the one line to show.
class DisplayUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ShellApp {
 public:
  ShellApp(config::AppConfig config, std::shared_ptr<app::StateRegistry> state, ShellOptions options);
  ~ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // The sink libraries emit through; valid before run().
  std::shared_ptr<EventHub> events() const { return events_; }

  // Creates the configured windows, runs the main loop until the application exits, runs the exit
  // hook and answers the exit code. Throws DisplayUnavailable before anything else without a display.
  int run(std::shared_ptr<const app::Dispatcher> dispatcher);

  // For the GUI plugins (main thread only).
  ShellWindow* window(const std::string& label);
  std::vector<std::string> labels() const;
  ShellWindow& create_window(const WindowSpec& spec);  // throws PluginError
  void request_exit(int code, bool restart);
  const std::shared_ptr<PickedPaths>& picked_paths() const { return picked_; }
  const std::shared_ptr<const PathVariables>& path_variables() const { return variables_; }
  const std::shared_ptr<ResourceTable>& resources() const { return resources_; }
  const std::filesystem::path& executable_dir() const { return executable_dir_; }
  bool debug() const { return options_.debug; }
  // Runs once after the main loop ends, before the sidecar server is stopped.
  void at_exit(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }
  // Runs on the main thread when a window's page is replaced by a new document, or the window goes.
  void on_page_reset(std::function<void(const std::string& label)> hook) {
    page_reset_hooks_.push_back(std::move(hook));
  }

 private:
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  void handle_ipc(WebKitURISchemeRequest* request, const std::shared_ptr<IpcResponder>& responder);
  void route_call(std::shared_ptr<app::ReplyChannel> reply, std::string key, Json args, std::string label);
  std::string label_of(WebKitWebView* view) const;
  void forget_window(const std::string& label);
  bool ask_page_to_close(ShellWindow& w);
  void quit_when_windows_closed();
  void page_reset(const std::string& label);
  void register_plugins();
  std::string injected_script(const std::string& label) const;

  config::AppConfig config_;
  std::shared_ptr<app::StateRegistry> state_;
  ShellOptions options_;
  std::shared_ptr<const app::Dispatcher> dispatcher_;
  std::shared_ptr<EventHub> events_;
  std::shared_ptr<const PathVariables> variables_;
  std::shared_ptr<PickedPaths> picked_ = std::make_shared<PickedPaths>();
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  std::filesystem::path executable_dir_;
  AssetStore assets_;
  AssetStore devtools_assets_;  // the bundled DevTools front end
  std::string policy_;
  PluginRegistry plugins_;
  std::unique_ptr<CommandThread> command_thread_;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;  // creation order
  int exit_code_ = 0;
  bool restart_ = false;
  bool quitting_ = false;
  bool loop_quit_ = false;
  std::vector<std::function<void()>> exit_hooks_;
  std::vector<std::function<void(const std::string&)>> page_reset_hooks_;
};

}  // namespace tessavo::shell
