// proxy-driver --port P --ca-cert F --ca-key F [--upstream-ca F] [--config FILE] [--threads N]
// Runs the proxy library alone. Every captured entry is one compact JSON line on standard output;
// everything else goes to standard error. SIGINT or SIGTERM stops it with exit status 0.
#include <signal.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "common/json.hpp"
#include "common/runtime.hpp"
#include "proxy/server.hpp"

namespace {

using tessavo::make_error;
using tessavo::Result;
namespace proxy = tessavo::proxy;

struct Options {
  std::optional<std::uint16_t> port;
  std::string ca_cert;
  std::string ca_key;
  std::string upstream_ca;
  std::string config;
  std::size_t io_threads = 0;  // 0: one per core, as the program has
};

int usage(const std::string& why) {
  std::cerr << "proxy-driver: " << why << "\n"
            << "usage: proxy-driver --port P --ca-cert F --ca-key F [--upstream-ca F] [--config FILE] "
               "[--threads N]\n";
  return 2;
}

Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Result<proxy::ProxyConfig> load_config(const Options& options) {
  proxy::ProxyConfig config;
  if (!options.config.empty()) {
    auto text = read_file(options.config);
    if (!text.ok()) return make_error(text.error());
    auto json = tessavo::parse_json(text.value());
    if (!json.ok()) return make_error(options.config + ": " + json.error());
    auto read = proxy::read_proxy_config(json.value());
    if (!read.ok()) return make_error(options.config + ": " + read.error());
    config = std::move(read).value();
  } else {
    config.host = boost::asio::ip::make_address("127.0.0.1");
    config.debug = true;
    config.safe_mode = false;
  }
  if (options.port) config.port = *options.port;
  return config;
}

// Entries arrive one run at a time from the server's reporter thread: both streams are written
// once per run (see sink_flush below), not once per entry.
void print_entry(const proxy::Entry& entry) {
  std::string line = proxy::entry_json_text(entry);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
}

boost::asio::awaitable<void> start_server(proxy::ProxyServerSlot& slot, proxy::ProxyConfig config,
                                          proxy::ServerEnvironment environment,
                                          std::shared_ptr<std::promise<Result<std::uint16_t>>> done) {
  done->set_value(co_await slot.start(std::move(config), std::move(environment)));
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (i + 1 >= argc) return usage("missing value for " + flag);
    std::string value = argv[++i];
    if (flag == "--port") {
      unsigned port = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (ec != std::errc() || end != value.data() + value.size() || port > 65535)
        return usage("bad port " + value);
      options.port = static_cast<std::uint16_t>(port);
    } else if (flag == "--ca-cert") {
      options.ca_cert = value;
    } else if (flag == "--ca-key") {
      options.ca_key = value;
    } else if (flag == "--upstream-ca") {
      options.upstream_ca = value;
    } else if (flag == "--config") {
      options.config = value;
    } else if (flag == "--threads") {
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.io_threads);
      if (ec != std::errc() || end != value.data() + value.size() || options.io_threads > 256)
        return usage("bad thread count " + value);
    } else {
      return usage("unknown option " + flag);
    }
  }
  if (options.ca_cert.empty() || options.ca_key.empty()) return usage("--ca-cert and --ca-key are required");
  if (!options.port && options.config.empty()) return usage("--port is required without --config");

  auto config = load_config(options);
  if (!config.ok()) {
    std::cerr << "proxy-driver: " << config.error() << "\n";
    return 1;
  }
  proxy::InstallationSettings settings;
  auto cert = read_file(options.ca_cert);
  auto key = read_file(options.ca_key);
  if (!cert.ok() || !key.ok()) {
    std::cerr << "proxy-driver: " << (cert.ok() ? key.error() : cert.error()) << "\n";
    return 1;
  }
  settings.ca_cert_pem = cert.value();
  settings.ca_key_pem = key.value();

  // Signals are taken by sigwait below; block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Hit lines go to standard error through a buffered stream of their own, flushed with the entries;
  // the driver's other messages stay unbuffered.
  FILE* hits = fdopen(dup(STDERR_FILENO), "w");
  if (!hits) {
    std::cerr << "proxy-driver: cannot open a stream for hit lines\n";
    return 1;
  }
  std::setvbuf(hits, nullptr, _IOFBF, 1 << 16);
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  tessavo::Runtime runtime(options.io_threads);
  proxy::ServerEnvironment environment;
  environment.io = runtime.executor();
  environment.blocking = runtime.blocking_executor();
  environment.loops = runtime.loop_executors();
  environment.installation = [settings]() -> Result<proxy::InstallationSettings> { return settings; };
  environment.sink = [hits](const proxy::Entry& entry) {
    std::string line = proxy::hit_line(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), hits);
    print_entry(entry);
  };
  environment.sink_flush = [hits] {
    std::fflush(hits);
    std::fflush(stdout);
  };
  if (!options.upstream_ca.empty()) environment.upstream.extra_roots.push_back(options.upstream_ca);

  proxy::ProxyServerSlot slot;
  auto done = std::make_shared<std::promise<Result<std::uint16_t>>>();
  auto future = done->get_future();
  boost::asio::co_spawn(runtime.executor(), start_server(slot, std::move(config).value(), environment, done),
                        boost::asio::detached);
  auto started = future.get();
  if (!started.ok()) {
    std::cerr << "proxy-driver: " << started.error() << "\n";
    return 1;
  }
  std::cerr << "proxy-driver: listening on port " << started.value() << " (" << environment.loops.size()
            << " event loops)" << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  std::cerr << "proxy-driver: " << slot.stop() << std::endl;
  std::fflush(hits);
  std::fflush(stdout);
  // Tunnels and intercepted connections have no stop of their own; the process ends under them.
  _exit(0);
}
