#pragma once
// The shared objects of one running proxy server. Every connection and request holds its own copy
// of ProxyState; copies share the objects, which live until the last copy is gone, so connections
// accepted before a stop keep working with what they were given.
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "proxy/ca.hpp"
#include "proxy/capture_sink.hpp"
#include "proxy/compiled_config.hpp"
#include "proxy/upstream_client.hpp"

namespace tessavo::proxy {

namespace net {
class TlsServerContexts;
}

// The live configuration with its rules and plan, replaced whole by a reload so that a reader
// always sees a configuration together with the plan made from it.
class LiveConfig {
 public:
  explicit LiveConfig(std::shared_ptr<const CompiledConfig> initial) : current_(std::move(initial)) {}
  std::shared_ptr<const CompiledConfig> load() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void store(std::shared_ptr<const CompiledConfig> next) {
    std::lock_guard lock(mutex_);
    current_.swap(next);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CompiledConfig> current_;
};

struct ProxyState {
  std::shared_ptr<LiveConfig> config;
  std::shared_ptr<CertAuthority> ca;
  std::shared_ptr<CaptureSinkHolder> sink;
  std::shared_ptr<EntryBuffer> entries;
  std::shared_ptr<UpstreamClient> client;
  std::shared_ptr<net::TlsServerContexts> tls_contexts;  // one per leaf of `ca`
  std::uint16_t listen_port = 0;
  boost::asio::any_io_executor blocking;  // leaf generation and other blocking work
  // Only used to pick the interface the setup page names when listening on every address; no
  // packet is ever sent to it.
  std::string route_probe_address;
};

}  // namespace tessavo::proxy
