#include "src/commands/proxy_commands.hpp"

#include <boost/asio/this_coro.hpp>

#include "common/run_blocking.hpp"

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;

namespace {

struct ProxyShared {
  std::shared_ptr<proxy::ProxyServerSlot> slot;
  ProxyCommandOptions options;
};

proxy::ProxyConfig config_argument(const CommandArgs& args) {
  auto config = proxy::read_proxy_config(args.value("config"));
  if (!config.ok()) args.fail("config", config.error());
  return std::move(config).value();
}

Result<proxy::InstallationSettings> default_installation() {
  auto folder = proxy::default_ca_folder();
  if (!folder.ok()) return make_error(folder.error());
  return proxy::load_installation_settings(folder.value());
}

asio::awaitable<CommandResult> start_proxy(std::shared_ptr<ProxyShared> shared, proxy::ProxyConfig config,
                                           CallContext context) {
  auto executor = co_await asio::this_coro::executor;
  proxy::ServerEnvironment environment;
  environment.io = executor;
  environment.blocking = shared->options.blocking ? shared->options.blocking : executor;
  environment.loops = shared->options.loops;
  environment.installation =
      shared->options.installation ? shared->options.installation : default_installation;
  environment.events = context.events;
  environment.first_port = shared->options.first_port;
  environment.last_port = shared->options.last_port;
  environment.upstream = shared->options.upstream;
  auto port = co_await shared->slot->start(std::move(config), std::move(environment));
  if (!port.ok()) co_return make_error(port.error());
  co_return Json(std::to_string(port.value()));
}

asio::awaitable<CommandResult> stop_proxy(std::shared_ptr<ProxyShared> shared) {
  // The stop waits (bounded) for the entries still on their way to the window.
  auto stop = [slot = shared->slot] { return slot->stop(); };
  std::string answer = co_await run_blocking(shared->options.blocking, std::move(stop));
  co_return Json(answer);
}

asio::awaitable<CommandResult> get_proxy_status(std::shared_ptr<ProxyShared> shared) {
  co_return proxy::to_json(shared->slot->status());
}

asio::awaitable<CommandResult> reload_proxy_config(std::shared_ptr<ProxyShared> shared,
                                                   proxy::ProxyConfig config) {
  auto answer = shared->slot->reload(std::move(config));
  if (!answer.ok()) co_return make_error(answer.error());
  co_return Json(answer.value());
}

}  // namespace

void add_proxy_commands(app::CommandTable& table, ProxyCommandOptions options) {
  auto shared = std::make_shared<ProxyShared>();
  shared->slot = options.slot ? options.slot
                              : std::shared_ptr<proxy::ProxyServerSlot>(
                                    &proxy::ProxyServerSlot::process_wide(), [](proxy::ProxyServerSlot*) {});
  shared->options = std::move(options);
  // The arguments are read before the body runs: a bad `config` is the command layer's error.
  table.add_task("start_proxy", [shared](CommandArgs args, CallContext context) {
    return start_proxy(shared, config_argument(args), std::move(context));
  });
  table.add_task("stop_proxy", [shared](CommandArgs, CallContext) { return stop_proxy(shared); });
  table.add_task("get_proxy_status", [shared](CommandArgs, CallContext) { return get_proxy_status(shared); });
  table.add_task("reload_proxy_config", [shared](CommandArgs args, CallContext) {
    return reload_proxy_config(shared, config_argument(args));
  });
}

}  // namespace tessavo::commands
