#include "src/shell/gtk/shell_app.hpp"

#include <unistd.h>

#include <algorithm>

#include "android/scrcpy/stream_events.hpp"
#include "common/process.hpp"
#include "src/shell/assets/asset_request.hpp"
#include "src/shell/assets/asset_table.hpp"
#include "src/shell/assets/devtools_request.hpp"
#include "src/shell/gtk/devtools_support.hpp"
#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/navigation_guard.hpp"
#include "src/shell/gtk/scheme_response.hpp"
#include "src/shell/gtk/sidecar.hpp"
#include "src/shell/ipc/ipc_request.hpp"
#include "src/shell/plugins/fs_plugin.hpp"
#include "src/shell/plugins/os_plugin.hpp"
#include "src/shell/plugins/path_plugin.hpp"
#include "src/shell/plugins/store_plugin.hpp"

namespace tessavo::shell {
namespace fs = std::filesystem;

namespace {

std::filesystem::path executable_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

// Reply channel for application commands: the dispatcher's answers go to the page.
class ForwardingReply final : public app::ReplyChannel {
 public:
  explicit ForwardingReply(std::shared_ptr<app::ReplyChannel> target) : target_(std::move(target)) {}

 protected:
  void send(bool ok, const Json& value) override { ok ? target_->resolve(value) : target_->reject(value); }

 private:
  std::shared_ptr<app::ReplyChannel> target_;
};

// How long a page that cleans up when its window goes may take before the window goes anyway.
constexpr guint kCloseWaitSeconds = 5;

std::optional<std::string> request_origin(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  if (!origin) return std::nullopt;
  return std::string(origin);
}

std::string request_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return {};
  std::string body;
  char buffer[65536];
  for (std::size_t rounds = 0; body.size() <= kMaxIpcBody && rounds < (kMaxIpcBody / sizeof buffer) + 2;
       ++rounds) {
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}

}  // namespace

ShellOptions shell_options_from_args(const std::vector<std::string>& args, bool debug_mode) {
  ShellOptions options;
  options.debug = debug_mode;
  options.argv = args;
  options.automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  return options;
}

ShellApp::ShellApp(config::AppConfig config, std::shared_ptr<app::StateRegistry> state, ShellOptions options)
    : config_(std::move(config)),
      state_(std::move(state)),
      options_(std::move(options)),
      executable_dir_(executable_folder()),
      assets_(embedded_assets()),
      devtools_assets_(devtools_frontend_assets()),
      policy_(config::csp_text(config_.csp)) {
  variables_ =
      std::make_shared<PathVariables>(PathVariables::from_environment(config_.identifier, executable_dir_));
  events_ = std::make_shared<EventHub>(
      [](std::function<void()> job) {
        auto* heap = new std::function<void()>(std::move(job));
        // Events emitted within one frame reach the page in one script evaluation: a capture of
        // hundreds of hits a second then costs the page a few evaluations and renders per frame,
        // not one per hit.
        constexpr guint kCoalesceMs = 16;
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, kCoalesceMs,
            [](gpointer data) -> gboolean {
              auto* job = static_cast<std::function<void()>*>(data);
              try {
                (*job)();
              } catch (...) {
              }
              return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
      },
      [this](const std::string& label, const std::string& script, EventHub::Done done) {
        ShellWindow* w = window(label);
        if (!w) {
          done();
          return;
        }
        // The hub sends this window nothing more until the page has run this batch.
        webkit_web_view_evaluate_javascript(
            w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
              std::unique_ptr<EventHub::Done> done(static_cast<EventHub::Done*>(data));
              GError* error = nullptr;
              if (JSCValue* value =
                      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
                g_object_unref(value);
              if (error) g_error_free(error);
              try {
                (*done)();
              } catch (...) {
              }
            },
            new EventHub::Done(std::move(done)));
      },
      [this] { return labels(); },
      EventHubLimits{.newest_only = {std::string(android::scrcpy::kFrameEvent)}});
}

ShellApp::~ShellApp() = default;

std::string ShellApp::injected_script(const std::string& label) const {
  Json info = Json::object();
  info["windowLabel"] = label;
  info["os"] = os_information();
  info["app"] = app_information();
  return "(function(info){var i=window.__TESSAVO_IPC__||(window.__TESSAVO_IPC__={});"
         "i.windowLabel=info.windowLabel;i.os=info.os;i.app=info.app;"
         "if(typeof i.deliver!=='function')i.deliver=function(){};})(" +
         dump_json(info) + ");";
}

ShellWindow* ShellApp::window(const std::string& label) {
  for (auto& w : windows_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

std::vector<std::string> ShellApp::labels() const {
  std::vector<std::string> out;
  for (const auto& w : windows_) out.push_back(w->label);
  return out;
}

std::string ShellApp::label_of(WebKitWebView* view) const {
  for (const auto& w : windows_) {
    if (w->view == view) return w->label;
  }
  return {};
}

void ShellApp::page_reset(const std::string& label) {
  events_->page_reset(label);
  for (const auto& hook : page_reset_hooks_) hook(label);
}

void ShellApp::forget_window(const std::string& label) {
  if (ShellWindow* w = window(label); w && w->close_deadline) g_source_remove(w->close_deadline);
  page_reset(label);
  windows_.erase(
      std::remove_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->label == label; }),
      windows_.end());
  if (label == "main") request_exit(0, false);
  quit_when_windows_closed();
}

bool ShellApp::ask_page_to_close(ShellWindow& w) {
  if (!events_->page_listens(w.label, std::string(kCloseRequestedEvent))) return false;
  events_->emit_to(w.label, kCloseRequestedEvent, Json(nullptr));
  if (w.closing) return true;
  w.closing = true;
  struct Deadline {
    ShellApp* app;
    std::string label;
  };
  w.close_deadline = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kCloseWaitSeconds,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Deadline*>(data);
        if (ShellWindow* sw = d->app->window(d->label)) {
          sw->close_deadline = 0;  // this source ends with this call
          gtk_widget_destroy(GTK_WIDGET(sw->window));
        }
        return G_SOURCE_REMOVE;
      },
      new Deadline{this, w.label}, [](gpointer data) { delete static_cast<Deadline*>(data); });
  return true;
}

void ShellApp::quit_when_windows_closed() {
  if (!quitting_ || loop_quit_) return;
  if (std::any_of(windows_.begin(), windows_.end(), [](const auto& w) { return w->closing; })) return;
  loop_quit_ = true;
  gtk_main_quit();
}

ShellWindow& ShellApp::create_window(const WindowSpec& spec) {
  if (!valid_window_label(spec.label)) throw PluginError("invalid window label: " + spec.label);
  if (window(spec.label)) throw PluginError("a window with label `" + spec.label + "` already exists");
  std::optional<std::string> url = window_page_url(spec.url);
  if (!url) throw PluginError("window address not allowed: " + spec.url);

  auto shell_window = std::make_unique<ShellWindow>();
  ShellWindow& w = *shell_window;
  w.label = spec.label;
  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w.window, spec.title.c_str());
  gtk_window_set_default_size(w.window, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.min_width || spec.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(spec.min_width.value_or(0));
    geometry.min_height = static_cast<int>(spec.min_height.value_or(0));
    gtk_window_set_geometry_hints(w.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w.window, spec.decorations);
  gtk_window_set_resizable(w.window, spec.resizable);
  if (spec.center) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  if (spec.always_on_top) gtk_window_set_keep_above(w.window, TRUE);
  w.always_on_top = spec.always_on_top;
  if (spec.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(GTK_WIDGET(w.window)))) {
      gtk_widget_set_visual(GTK_WIDGET(w.window), visual);
    }
    gtk_widget_set_app_paintable(GTK_WIDGET(w.window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* allow[] = {"tessavo://localhost/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(injected_script(spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, options_.debug);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.automation);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  w.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                        content, "settings", settings, "is-controlled-by-automation",
                                        options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (window_may_show_devtools(spec.label)) prepare_view_for_devtools(w.view);
  // The main window has no frame of its own: a page that took it would leave no way back.
  if (spec.label == "main") keep_on_app_pages(w.view);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w.view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));

  struct Binding {
    ShellApp* app;
    std::string label;
  };
  auto* binding = new Binding{this, spec.label};
  // The page asked to close (window.close() or the automation session): close its window.
  g_signal_connect(w.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (ShellWindow* sw = b->app->window(b->label))
                       gtk_widget_destroy(GTK_WIDGET(sw->window));
                   }),
                   binding);
  // A new page starts without listeners.
  g_signal_connect(w.view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     if (event == WEBKIT_LOAD_COMMITTED) b->app->page_reset(b->label);
                   }),
                   binding);
  g_signal_connect(w.view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* b = static_cast<Binding*>(data);
                     g_printerr("web process of window %s ended (reason %d)\n", b->label.c_str(),
                                int(reason));
                   }),
                   binding);
  // Pages never open windows of their own; windows come from create_webview_window.
  g_signal_connect(
      w.view, "create",
      G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
      nullptr);
  // The window manager's close and gtk_window_close (the page's own Close button): a page that
  // cleans up first is asked to, and destroys its window when done.
  g_signal_connect(w.window, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     ShellWindow* sw = b->app->window(b->label);
                     return sw && b->app->ask_page_to_close(*sw) ? TRUE : FALSE;
                   }),
                   binding);
  g_signal_connect(w.window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     if (ShellWindow* sw = b->app->window(b->label)) {
                       sw->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
                       sw->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                       sw->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
                     }
                     return FALSE;
                   }),
                   binding);
  g_signal_connect(w.window, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) -> gboolean {
                     auto* b = static_cast<Binding*>(data);
                     ShellWindow* sw = b->app->window(b->label);
                     if (sw && (event->width != sw->last_width || event->height != sw->last_height)) {
                       sw->last_width = event->width;
                       sw->last_height = event->height;
                       int scale = gtk_widget_get_scale_factor(GTK_WIDGET(sw->window));
                       b->app->events_->emit_to(
                           b->label, "tessavo://resize",
                           Json{{"width", event->width * scale}, {"height", event->height * scale}});
                     }
                     return FALSE;
                   }),
                   binding);
  g_signal_connect_data(
      w.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* b = static_cast<Binding*>(data);
        b->app->forget_window(b->label);
      }),
      binding, [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags(0));

  webkit_web_view_load_uri(w.view, url->c_str());
  if (spec.maximized) gtk_window_maximize(w.window);
  if (spec.visible) {
    gtk_widget_show_all(GTK_WIDGET(w.window));
    if (spec.focus) gtk_window_present(w.window);
  }
  windows_.push_back(std::move(shell_window));
  return *windows_.back();
}

void ShellApp::request_exit(int code, bool restart) {
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  restart_ = restart;
  // Pages that clean up when their window goes (the WebView Debugger's forwards and relay) do so
  // before the loop ends; the others end with the process.
  for (auto& w : windows_) ask_page_to_close(*w);
  quit_when_windows_closed();
}

void ShellApp::on_app_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  try {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // The DevTools front end has an origin of its own: no app policy, no way to the app's commands.
    AssetResponse response = is_devtools_uri(uri)
                                 ? answer_devtools_request(uri, app->devtools_assets_)
                                 : answer_asset_request(uri, app->assets_, app->policy_, os_random_nonce);
    finish_scheme_request(request, response.status, response.headers, std::move(response.body));
  } catch (const std::exception& e) {
    finish_scheme_request(request, 500, {{"Content-Type", "text/plain"}}, e.what());
  }
}

void ShellApp::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  auto responder = std::make_shared<IpcResponder>(request);
  try {
    app->handle_ipc(request, responder);
  } catch (const std::exception& e) {
    responder->answer_with(400, Json(std::string("malformed call: ") + e.what()));
  } catch (...) {
    responder->answer_with(400, Json("malformed call"));
  }
}

void ShellApp::handle_ipc(WebKitURISchemeRequest* request, const std::shared_ptr<IpcResponder>& responder) {
  const char* method_text = webkit_uri_scheme_request_get_http_method(request);
  std::string method = method_text ? method_text : "GET";
  if (method == "OPTIONS") {
    responder->answer_with(204, Json(nullptr));
    return;
  }
  std::string label = label_of(webkit_uri_scheme_request_get_web_view(request));
  auto read = read_ipc_request(webkit_uri_scheme_request_get_uri(request), method, request_origin(request),
                               request_body(request));
  if (auto* answer = std::get_if<IpcAnswer>(&read)) {
    responder->answer_with(answer->status, answer->body);
    return;
  }
  IpcCall& call = std::get<IpcCall>(read);
  route_call(responder, std::move(call.key), std::move(call.args), std::move(label));
}

void ShellApp::route_call(std::shared_ptr<app::ReplyChannel> reply, std::string key, Json args,
                          std::string label) {
  auto* responder = dynamic_cast<IpcResponder*>(reply.get());
  std::string_view module = plugin_module(key);
  if (key.rfind("plugin:", 0) == 0) {
    AccessDecision decision = Capability::builtin().check(key, label, true);
    if (!decision.allowed) {
      reply->reject(Json(not_allowed_text(key)));
      return;
    }
    const PluginCommand* command = plugins_.find(key);
    if (!command) {
      if (responder)
        responder->answer_with(404, Json(app::command_not_found_text(key)));
      else
        reply->reject(Json(app::command_not_found_text(key)));
      return;
    }
    std::string command_name = key.substr(key.find('|') + 1);
    auto call = std::make_shared<PluginCall>(
        PluginCall{key, app::CommandArgs(command_name, std::move(args)), label,
                   Capability::builtin().effective_scope(module, decision.scope_keys), reply});
    if (command->run_on == RunOn::Gui) {
      run_plugin_command(*command, *call);
    } else {
      command_thread_->post([command, call] { run_plugin_command(*command, *call); });
    }
    return;
  }
  app::Invocation invocation{key, std::move(args), app::CallContext{label, state_, events_, events_},
                             std::make_shared<ForwardingReply>(reply)};
  auto dispatcher = dispatcher_;
  command_thread_->post([dispatcher, invocation = std::move(invocation), reply]() mutable {
    std::string name = invocation.command;
    bool handled = false;
    try {
      handled = dispatcher && dispatcher->dispatch(std::move(invocation));
    } catch (const std::exception& e) {
      reply->reject(Json(e.what()));
      return;
    }
    if (!handled) {
      if (auto* r = dynamic_cast<IpcResponder*>(reply.get()))
        r->answer_with(404, Json(app::command_not_found_text(name)));
      else
        reply->reject(Json(app::command_not_found_text(name)));
    }
  });
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->config_.product_name.c_str());
  webkit_application_info_set_version(info, static_cast<guint64>(app->config_.package.version.major),
                                      static_cast<guint64>(app->config_.package.version.minor),
                                      static_cast<guint64>(app->config_.package.version.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* ShellApp::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<ShellApp*>(self);
  ShellWindow* main = app->window("main");
  return main ? main->view : nullptr;
}

void ShellApp::register_plugins() {
  // Registration order follows the start-up order of the plugins.
  add_os_plugin(plugins_);
  add_app_plugin(plugins_);
  add_store_plugin(plugins_,
                   StoreContext{variables_, resources_, Capability::builtin().effective_scope("fs", {})});
  add_opener_plugin(plugins_, *this);
  add_http_plugin(plugins_, *this);
  add_shell_plugin(plugins_, *this);
  add_fs_plugin(plugins_, FsContext{variables_, picked_});
  add_dialog_plugin(plugins_, *this);
  add_process_plugin(plugins_, *this);
  add_path_plugin(plugins_, variables_);
  add_window_plugin(plugins_, *this);
  add_webview_plugin(plugins_, *this);
  add_event_plugin(plugins_, *this);
  plugins_.add("resources", "close", RunOn::Worker,
               [resources = resources_](PluginCall& call) -> std::optional<Json> {
                 resources->close(call.args.u32("rid"));
                 return Json(nullptr);
               });
}

int ShellApp::run(std::shared_ptr<const app::Dispatcher> dispatcher) {
  dispatcher_ = std::move(dispatcher);
  // gtk_init would print GTK's own warning and end the process; this says what to do instead.
  if (!gtk_init_check(nullptr, nullptr)) {
    throw DisplayUnavailable(
        config_.main_executable_name +
        " needs a graphical session, and no display could be opened (DISPLAY, "
        "WAYLAND_DISPLAY); on a machine without one, start it under xvfb-run (xvfb-run " +
        config_.main_executable_name + ")");
  }
  command_thread_ = std::make_unique<CommandThread>();
  register_plugins();

  context_ = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context_, "tessavo", on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, "ipc", on_ipc_scheme, this, nullptr);
  set_preferred_languages(context_);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessavo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tessavo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  for (const config::WindowConfig& configured : config_.windows) {
    if (!configured.create) continue;
    WindowSpec spec;
    spec.label = configured.label;
    spec.url = configured.url;
    spec.title = configured.title;
    spec.width = configured.width;
    spec.height = configured.height;
    spec.min_width = configured.min_width;
    spec.min_height = configured.min_height;
    spec.center = configured.center;
    spec.decorations = configured.decorations;
    spec.resizable = configured.resizable;
    spec.focus = configured.focus;
    spec.visible = configured.visible;
    spec.transparent = configured.transparent;
    spec.always_on_top = configured.always_on_top;
    spec.maximized = configured.maximized;
    create_window(spec);
  }
  setup_main_window(*this);

  gtk_main();

  for (auto& hook : exit_hooks_) {
    try {
      hook();
    } catch (...) {
    }
  }
  stop_sidecar_server(executable_dir_);
  if (restart_) restart_process(options_.argv);
  return exit_code_;
}

}  // namespace tessavo::shell
