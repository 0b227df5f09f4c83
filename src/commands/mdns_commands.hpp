#pragma once
// discover_network_devices (task) and stop_discovery (inline): the mDNS discovery of
// wireless-debugging pairing services in android/mdns.
#include "android/mdns/mdns_daemon.hpp"
#include "src/app/dispatcher.hpp"

namespace tessavo::commands {

struct MdnsCommandOptions {
  // The group, port and interface each discovery uses; tests move them into a private network.
  android::mdns::DaemonOptions daemon;
};

void add_mdns_commands(app::CommandTable& table, MdnsCommandOptions options = {});

}  // namespace tessavo::commands
