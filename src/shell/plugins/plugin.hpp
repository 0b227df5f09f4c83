#pragma once
// The shape every plugin command shares: decoded arguments, the caller's window, the scope the
// capability admitted it with, and the reply to the page.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "src/app/command_args.hpp"
#include "src/app/invocation.hpp"
#include "src/shell/capability/capability.hpp"

namespace tessavo::shell {

// A rejection with the plugin's own text ("forbidden path: ...", "unknown resource id").
class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PluginCall {
  std::string key;  // "plugin:fs|read_file"
  app::CommandArgs args;
  std::string window_label;
  Scope scope;  // the command scopes of the admitting grants plus the module-wide scope
  std::shared_ptr<app::ReplyChannel> reply;

  // Typed helpers beyond CommandArgs for the shapes plugins take.
  bool flag(std::string_view key, bool fallback = false) const;
  std::optional<double> number(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
};

// Where a command body runs: GUI work on the GTK thread, file and process work on the command
// thread so the window never waits for a disk.
enum class RunOn { Gui, Worker };

// A body answers now (a value) or later (nothing; it keeps `call.reply`). Throwing PluginError or
// ArgumentError rejects the call with the error's text.
using PluginHandler = std::function<std::optional<Json>(PluginCall&)>;

struct PluginCommand {
  RunOn run_on;
  PluginHandler handler;
};

class PluginRegistry {
 public:
  void add(std::string module, std::string command, RunOn run_on, PluginHandler handler);
  const PluginCommand* find(std::string_view key) const;

 private:
  std::map<std::string, PluginCommand, std::less<>> commands_;
};

// Runs a body and turns its outcome into the reply; never lets an exception out.
void run_plugin_command(const PluginCommand& command, PluginCall& call);

}  // namespace tessavo::shell
