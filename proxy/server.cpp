#include "proxy/server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "proxy/net/accept_loop.hpp"
#include "proxy/net/log_line.hpp"
#include "proxy/net/tls_server_contexts.hpp"

namespace tessavo::proxy {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Json to_json(const ProxyStatus& status) {
  Json out = Json::object();
  out["running"] = status.running;
  out["port"] = optional_json(status.port);
  return out;
}

namespace {

Result<tcp::acceptor> bind_one(asio::any_io_executor executor, const tcp::endpoint& endpoint) {
  tcp::acceptor acceptor(executor);
  boost::system::error_code error;
  acceptor.open(endpoint.protocol(), error);
  if (!error) acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return make_error(error.message() + " (os error " + std::to_string(error.value()) + ")");
  return acceptor;
}

}  // namespace

Result<tcp::acceptor> bind_listener(asio::any_io_executor executor, const asio::ip::address& host,
                                    std::uint16_t port, std::uint16_t first, std::uint16_t last) {
  if (port != 0) return bind_one(executor, tcp::endpoint(host, port));
  for (std::uint32_t candidate = first; candidate <= last; ++candidate) {
    auto bound = bind_one(executor, tcp::endpoint(host, static_cast<std::uint16_t>(candidate)));
    if (bound.ok()) return bound;
  }
  return make_error("No free port found in range " + std::to_string(first) + "-" + std::to_string(last));
}

ProxyServerSlot::~ProxyServerSlot() = default;

ProxyServerSlot& ProxyServerSlot::process_wide() {
  // Never destroyed: at exit the runtime a running server points into may already be gone.
  static auto* slot = new ProxyServerSlot;
  return *slot;
}

asio::awaitable<Result<std::uint16_t>> ProxyServerSlot::start(ProxyConfig config,
                                                              ServerEnvironment environment) {
  {
    std::lock_guard lock(mutex_);
    if (handle_) co_return handle_->addr.port();
  }
  auto strand = asio::make_strand(environment.io);
  auto bound = bind_listener(strand, config.host, config.port, environment.first_port, environment.last_port);
  if (!bound.ok()) co_return make_error(bound.error());
  tcp::acceptor acceptor = std::move(bound).value();
  boost::system::error_code error;
  auto addr = acceptor.local_endpoint(error);
  if (error) co_return make_error(error.message());

  // The CA is the installation's: a missing or broken one rejects the start, nothing more.
  if (!environment.installation)
    co_return make_error("Failed to load the proxy's root CA: no installation settings");
  auto settings = environment.installation();
  if (!settings.ok()) co_return make_error("Failed to load the proxy's root CA: " + settings.error());
  auto ca = CertAuthority::load(settings.value());
  if (!ca.ok()) co_return make_error("Failed to load the proxy's root CA: " + ca.error());

  // One upstream client per event loop; without loops, one for the connections' strands.
  std::vector<net::ConnectionLoop> loops;
  for (const auto& loop : environment.loops) {
    auto loop_client = UpstreamClient::create(loop, environment.upstream, true);
    if (!loop_client.ok()) co_return make_error(loop_client.error());
    loops.push_back({loop, std::move(loop_client).value()});
  }
  auto client = loops.empty() ? UpstreamClient::create(environment.io, environment.upstream)
                              : Result<std::shared_ptr<UpstreamClient>>(loops.front().client);
  if (!client.ok()) co_return make_error(client.error());

  std::uint64_t max_entries = config.max_entries;
  ProxyState state;
  state.config = std::make_shared<LiveConfig>(compile_config(std::move(config)));
  state.ca = std::move(ca).value();
  state.sink = std::make_shared<CaptureSinkHolder>();
  state.entries = std::make_shared<EntryBuffer>(max_entries);
  state.reporter = std::make_shared<CaptureReporter>(state.sink, state.entries);
  state.client = std::move(client).value();
  state.tls_contexts = std::make_shared<net::TlsServerContexts>();
  state.listen_port = addr.port();
  state.blocking = environment.blocking ? environment.blocking : environment.io;
  state.route_probe_address = environment.route_probe_address;

  auto control = std::make_shared<net::AcceptControl>(std::move(acceptor), environment.io);
  auto shutdown = std::make_shared<net::ShutdownSender>(control);
  // The sink is in place before the first connection can make an entry.
  if (environment.sink) {
    state.sink->install(std::move(environment.sink), std::move(environment.sink_flush));
  } else if (environment.events) {
    state.sink->install(make_emit_proxy_request(environment.events), flush_standard_output);
  }
  asio::co_spawn(strand, net::run_accept_loop(control, state, std::move(loops)), asio::detached);

  ProxyServerHandle handle{addr,          state.config,   state.sink,
                           state.entries, state.reporter, std::move(shutdown)};
  std::optional<ProxyServerHandle> replaced;
  {
    std::lock_guard lock(mutex_);
    // A concurrent start that registered first loses its slot; dropping its handle stops its loop.
    replaced = std::move(handle_);
    handle_ = std::move(handle);
  }
  co_return addr.port();
}

std::string ProxyServerSlot::stop() {
  std::optional<ProxyServerHandle> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(handle_);
  }
  if (!taken) return "Proxy is not running";
  taken->shutdown->signal();
  taken->reporter->flush(std::chrono::seconds(3));
  return "Proxy stopped (was running on port " + std::to_string(taken->addr.port()) + ")";
}

ProxyStatus ProxyServerSlot::status() const {
  std::lock_guard lock(mutex_);
  if (!handle_) return ProxyStatus{false, std::nullopt};
  return ProxyStatus{true, handle_->addr.port()};
}

Result<std::string> ProxyServerSlot::reload(ProxyConfig config) {
  std::shared_ptr<LiveConfig> live;
  {
    std::lock_guard lock(mutex_);
    if (handle_) live = handle_->config;
  }
  if (!live) {
    net::log_line("[proxy] reload IGNORED \xe2\x80\x94 proxy is NOT running (server is None)");
    return make_error("Proxy is not running");
  }
  // Built before the swap; configuration and plan change together.
  live->store(compile_config(std::move(config)));
  return std::string("Config reloaded");
}

bool ProxyServerSlot::deliver_reports(std::chrono::milliseconds limit) const {
  std::shared_ptr<CaptureReporter> reporter;
  {
    std::lock_guard lock(mutex_);
    if (handle_) reporter = handle_->reporter;
  }
  return !reporter || reporter->flush(limit);
}

std::shared_ptr<EntryBuffer> ProxyServerSlot::entries() const {
  deliver_reports(std::chrono::seconds(3));
  std::lock_guard lock(mutex_);
  return handle_ ? handle_->entries : nullptr;
}

}  // namespace tessavo::proxy
