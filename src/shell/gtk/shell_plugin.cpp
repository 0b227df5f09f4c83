#include <gio/gio.h>

#include <csignal>
#include <map>

#include "common/utf8.hpp"
#include "src/host/adb_sidecar.hpp"
#include "src/shell/gtk/gui_plugins.hpp"
#include "src/shell/gtk/shell_app.hpp"
#include "src/shell/plugins/bytes.hpp"
#include "src/shell/plugins/child_output.hpp"

namespace tessavo::shell {
namespace {

struct Child {
  GSubprocess* process = nullptr;
  std::int64_t pid = 0;
  std::string label;
  std::string event;
  int open_parts = 3;  // stdout, stderr, exit
  Json status = Json{{"code", nullptr}, {"signal", nullptr}};
  ~Child() {
    if (process) g_object_unref(process);
  }
};

struct Children {
  std::map<std::int64_t, std::shared_ptr<Child>> running;
  std::shared_ptr<EventHub> events;
};

Json exit_status(GSubprocess* process) {
  if (g_subprocess_get_if_exited(process))
    return Json{{"code", g_subprocess_get_exit_status(process)}, {"signal", nullptr}};
  if (g_subprocess_get_if_signaled(process))
    return Json{{"code", nullptr}, {"signal", g_subprocess_get_term_sig(process)}};
  return Json{{"code", nullptr}, {"signal", nullptr}};
}

// The close event goes out once both outputs are drained and the child has ended.
void part_done(Children& children, const std::shared_ptr<Child>& child) {
  if (--child->open_parts > 0) return;
  children.events->emit_to(child->label, child->event,
                           Json{{"event", "Terminated"}, {"payload", child->status}});
  children.running.erase(child->pid);
}

// One `execute`: both outputs, each kept to kMaxChildOutputBytes, and the exit. The reply goes once
// all three are in.
struct Execution {
  GSubprocess* process = nullptr;
  std::shared_ptr<app::ReplyChannel> reply;
  CollectedOutput out;
  CollectedOutput err;
  int open_parts = 3;  // stdout, stderr, exit
  ~Execution() {
    if (process) g_object_unref(process);
  }
};

void execution_part_done(const std::shared_ptr<Execution>& run) {
  if (--run->open_parts > 0) return;
  const std::string& error = run->out.error.empty() ? run->err.error : run->out.error;
  if (!error.empty()) {
    run->reply->reject(Json(error));
    return;
  }
  Json status = exit_status(run->process);
  status["stdout"] = utf8_lossy(run->out.bytes);
  status["stderr"] = utf8_lossy(run->err.bytes);
  status["truncated"] = run->out.truncated || run->err.truncated;
  run->reply->resolve(status);
}

struct Launch {
  std::string path;
  std::vector<std::string> argv;
  GSubprocessLauncher* launcher;
};

// Only the adb sidecar may run; children never advertise over mDNS.
Launch prepare(const PluginCall& call, const ShellApp& app, GSubprocessFlags flags) {
  std::string program = call.args.text("program");
  const Json& options = call.args.value("options");
  if (!options.is_null() && !options.is_object()) call.args.fail("options", invalid_type(options, "a map"));
  bool sidecar = options.is_object() && options.value("sidecar", false);
  if (!program_allowed(call.scope, program, sidecar)) {
    throw PluginError("program not allowed on the configured shell scope: " + program);
  }
  std::optional<std::filesystem::path> adb = host::find_sidecar_adb(app.executable_dir());
  if (!adb) throw PluginError("sidecar " + program + " not found beside the program or in PATH");
  Launch launch{adb->string(), {adb->string()}, g_subprocess_launcher_new(flags)};
  for (const std::string& arg : call.texts("args")) launch.argv.push_back(arg);
  if (options.is_object()) {
    if (options.contains("env") && options["env"].is_object()) {
      for (const auto& [name, value] : options["env"].items()) {
        if (value.is_string())
          g_subprocess_launcher_setenv(launch.launcher, name.c_str(), value.get<std::string>().c_str(), TRUE);
      }
    }
    if (options.contains("cwd") && options["cwd"].is_string()) {
      g_subprocess_launcher_set_cwd(launch.launcher, options["cwd"].get<std::string>().c_str());
    }
  }
  g_subprocess_launcher_setenv(launch.launcher, "ADB_MDNS", "0", TRUE);
  return launch;
}

GSubprocess* start(Launch& launch) {
  std::vector<const char*> argv;
  for (const std::string& arg : launch.argv) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launch.launcher, argv.data(), &error);
  g_object_unref(launch.launcher);
  if (!process) {
    std::string message = error ? error->message : "cannot start";
    if (error) g_error_free(error);
    throw PluginError("failed to start " + launch.path + ": " + message);
  }
  return process;
}

std::shared_ptr<Child> child_of(const PluginCall& call, Children& children) {
  const Json& pid = call.args.value("pid");
  if (!pid.is_number_integer()) call.args.fail("pid", invalid_type(pid, "u32"));
  auto it = children.running.find(pid.get<std::int64_t>());
  if (it == children.running.end()) throw PluginError("no running child with pid " + pid.dump());
  return it->second;
}

}  // namespace

void add_shell_plugin(PluginRegistry& registry, ShellApp& app) {
  ShellApp* shell = &app;
  auto children = std::make_shared<Children>();
  children->events = app.events();
  app.at_exit([children] {
    for (auto& [pid, child] : children->running) g_subprocess_force_exit(child->process);
  });
  // A child belongs to the page that spawned it: a reloaded or closed page cannot stop it any more.
  app.on_page_reset([children](const std::string& label) {
    for (auto& [pid, child] : children->running) {
      if (child->label == label) g_subprocess_force_exit(child->process);
    }
  });

  registry.add("shell", "execute", RunOn::Gui, [shell](PluginCall& call) -> std::optional<Json> {
    Launch launch = prepare(
        call, *shell, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
    auto run = std::make_shared<Execution>();
    run->process = start(launch);
    run->reply = call.reply;
    // A child that says more than the cap has nothing more to say that is read: it is stopped.
    auto stop = [run] { g_subprocess_force_exit(run->process); };
    collect_output(g_subprocess_get_stdout_pipe(run->process), kMaxChildOutputBytes, stop,
                   [run](CollectedOutput output) {
                     run->out = std::move(output);
                     execution_part_done(run);
                   });
    collect_output(g_subprocess_get_stderr_pipe(run->process), kMaxChildOutputBytes, stop,
                   [run](CollectedOutput output) {
                     run->err = std::move(output);
                     execution_part_done(run);
                   });
    g_subprocess_wait_async(
        run->process, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<Execution>> run(static_cast<std::shared_ptr<Execution>*>(data));
          g_subprocess_wait_finish((*run)->process, result, nullptr);
          execution_part_done(*run);
        },
        new std::shared_ptr<Execution>(run));
    return std::nullopt;
  });

  registry.add("shell", "spawn", RunOn::Gui, [shell, children](PluginCall& call) -> std::optional<Json> {
    std::string channel = call.args.text("channel");
    Launch launch = prepare(call, *shell,
                            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                             G_SUBPROCESS_FLAGS_STDERR_PIPE));
    auto child = std::make_shared<Child>();
    child->process = start(launch);
    child->pid = std::stoll(g_subprocess_get_identifier(child->process));
    child->label = call.window_label;
    child->event = "tessavo://shell/" + channel;
    children->running[child->pid] = child;
    for (auto [stream, kind] : {std::pair{g_subprocess_get_stdout_pipe(child->process), "Stdout"},
                                {g_subprocess_get_stderr_pipe(child->process), "Stderr"}}) {
      read_lines(
          stream, kMaxChildLineBytes,
          [children, child, kind](std::string line) {
            children->events->emit_to(child->label, child->event,
                                      Json{{"event", kind}, {"payload", utf8_lossy(line)}});
          },
          [children, child](std::string error) {
            if (!error.empty())
              children->events->emit_to(child->label, child->event,
                                        Json{{"event", "Error"}, {"payload", error}});
            part_done(*children, child);
          });
    }
    struct Waiter {
      std::shared_ptr<Children> children;
      std::shared_ptr<Child> child;
    };
    g_subprocess_wait_async(
        child->process, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Waiter> waiter(static_cast<Waiter*>(data));
          g_subprocess_wait_finish(waiter->child->process, result, nullptr);
          waiter->child->status = exit_status(waiter->child->process);
          part_done(*waiter->children, waiter->child);
        },
        new Waiter{children, child});
    return Json(child->pid);
  });

  registry.add("shell", "kill", RunOn::Gui, [children](PluginCall& call) -> std::optional<Json> {
    g_subprocess_force_exit(child_of(call, *children)->process);
    return Json(nullptr);
  });

  registry.add("shell", "stdin_write", RunOn::Gui, [children](PluginCall& call) -> std::optional<Json> {
    auto child = child_of(call, *children);
    std::optional<std::string> bytes = base64_decode(call.args.text("buffer"));
    if (!bytes) call.args.fail("buffer", "not valid Base64");
    GOutputStream* input = g_subprocess_get_stdin_pipe(child->process);
    GError* error = nullptr;
    if (!input || !g_output_stream_write_all(input, bytes->data(), bytes->size(), nullptr, nullptr, &error)) {
      std::string message = error ? error->message : "no input pipe";
      if (error) g_error_free(error);
      throw PluginError("failed to write to child: " + message);
    }
    return Json(nullptr);
  });
}

}  // namespace tessavo::shell
