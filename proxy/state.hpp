#pragma once
// The shared objects of one running proxy server. Every connection and request holds its own copy
// of ProxyState; copies share the objects, which live until the last copy is gone, so connections
// accepted before a stop keep working with what they were given.
#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "proxy/ca.hpp"
#include "proxy/capture_reporter.hpp"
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
  // Brings a reader's copy up to date. A copy taken since the last reload is left alone without
  // taking the lock, which every loop would otherwise share on every request.
  void refresh(std::shared_ptr<const CompiledConfig>& copy, std::uint64_t& copy_generation) const {
    if (copy && copy_generation == generation_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(mutex_);
    copy = current_;
    copy_generation = generation_.load(std::memory_order_relaxed);
  }
  void store(std::shared_ptr<const CompiledConfig> next) {
    std::lock_guard lock(mutex_);
    current_.swap(next);
    generation_.fetch_add(1, std::memory_order_release);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const CompiledConfig> current_;
  std::atomic<std::uint64_t> generation_{0};
};

struct ProxyState {
  std::shared_ptr<LiveConfig> config;
  std::shared_ptr<CertAuthority> ca;
  std::shared_ptr<CaptureSinkHolder> sink;
  std::shared_ptr<EntryBuffer> entries;
  std::shared_ptr<CaptureReporter> reporter;  // request lines and entries, in order, off the loops
  std::shared_ptr<UpstreamClient> client;
  std::shared_ptr<net::TlsServerContexts> tls_contexts;  // one per leaf of `ca`
  std::uint16_t listen_port = 0;
  boost::asio::any_io_executor blocking;  // leaf generation and other blocking work
  // Only used to pick the interface the setup page names when listening on every address; no
  // packet is ever sent to it.
  std::string route_probe_address;
};

}  // namespace tessavo::proxy
