#pragma once
// start_proxy, stop_proxy, get_proxy_status and reload_proxy_config: all tasks on the shared runtime.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "proxy/server.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct ProxyCommandOptions {
  // Null: the process-wide slot.
  std::shared_ptr<proxy::ProxyServerSlot> slot;
  // Leaf generation and the stop's wait for its last entries; null: the calling task's executor.
  boost::asio::any_io_executor blocking;
  // Event loops the proxy's connections are spread over; empty: strands of the calling task's executor.
  std::vector<boost::asio::any_io_executor> loops;
  // Null: the settings of the default CA folder, made on first start.
  std::function<Result<proxy::InstallationSettings>()> installation;
  std::uint16_t first_port = proxy::kFirstAutoPort;
  std::uint16_t last_port = proxy::kLastAutoPort;
  proxy::UpstreamOptions upstream;
};

void add_proxy_commands(app::CommandTable& table, ProxyCommandOptions options = {});

}  // namespace tessavo::commands
