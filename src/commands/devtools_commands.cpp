#include "src/commands/devtools_commands.hpp"

#include <algorithm>
#include <stdexcept>

namespace tessavo::commands {

using app::CallContext;
using app::CommandArgs;
using app::CommandResult;
namespace asio = boost::asio;

namespace {

using Registry = std::shared_ptr<devtools::DevToolsProxyRegistry>;

asio::awaitable<CommandResult> start_devtools_proxy(Registry registry, std::uint16_t proxy_port,
                                                    std::uint16_t target_port,
                                                    std::vector<std::string> origins) {
  auto started = co_await registry->start(proxy_port, target_port, std::move(origins));
  if (!started.ok()) co_return make_error(started.error());
  co_return devtools::to_json(started.value());
}

asio::awaitable<CommandResult> stop_devtools_proxy(Registry registry, std::uint16_t proxy_port) {
  co_return devtools::to_json(co_await registry->stop(proxy_port));
}

asio::awaitable<CommandResult> get_devtools_proxy_status(Registry registry, std::uint16_t proxy_port) {
  co_return devtools::to_json(co_await registry->status(proxy_port));
}

std::vector<std::string> with_bundled_origin(std::vector<std::string> origins) {
  const std::string bundled(devtools::kBundledFrontendOrigin);
  if (std::find(origins.begin(), origins.end(), bundled) == origins.end())
    origins.insert(origins.begin(), bundled);
  return origins;
}

}  // namespace

void add_devtools_commands(app::CommandTable& table, DevtoolsCommandOptions options) {
  if (!options.registry) throw std::invalid_argument("the DevTools commands need a proxy registry");
  Registry registry = options.registry;
  auto origins = with_bundled_origin(std::move(options.allowed_origins));
  // The ports are read before the body runs: a missing or out-of-range port is the command layer's error.
  table.add_task("start_devtools_proxy", [registry, origins](CommandArgs args, CallContext) {
    const std::uint16_t proxy_port = args.u16("proxyPort");
    const std::uint16_t target_port = args.u16("targetPort");
    return start_devtools_proxy(registry, proxy_port, target_port, origins);
  });
  table.add_task("stop_devtools_proxy", [registry](CommandArgs args, CallContext) {
    return stop_devtools_proxy(registry, args.u16("proxyPort"));
  });
  table.add_task("get_devtools_proxy_status", [registry](CommandArgs args, CallContext) {
    return get_devtools_proxy_status(registry, args.u16("proxyPort"));
  });
}

}  // namespace tessavo::commands
