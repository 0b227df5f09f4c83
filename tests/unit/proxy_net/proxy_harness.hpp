#pragma once
// Test rig for the proxy's network side: a proxy CA and an upstream CA made in memory, a small
// HTTP/1.1 upstream (plain or TLS) on 127.0.0.1, the proxy running in-process with its entries
// captured, and curl as the real client.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/process.hpp"
#include "common/runtime.hpp"
#include "proxy/ca_root.hpp"
#include "proxy/server.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::proxy::testing {

// The proxy's CA, an upstream CA and a "localhost" leaf under the latter, as PEM files.
struct TestPki {
  TestPki();
  tessavo::testing::TempDir dir;
  RootCaPem proxy_ca;
  RootCaPem upstream_ca;
  std::string upstream_cert_pem;
  std::string upstream_key_pem;
  std::filesystem::path proxy_ca_file;
  std::filesystem::path upstream_ca_file;
  InstallationSettings settings() const;
  // A TLS server context that presents the "localhost" leaf, as upstream servers in tests do.
  boost::asio::ssl::context upstream_tls_context() const;
};

// Opens the acceptor on 127.0.0.1, on a port the system picks; answers the port.
std::uint16_t listen_on_loopback(boost::asio::ip::tcp::acceptor& acceptor);

// A small upstream server. Paths:
//   /echo-encoded     200, the request body back under the request's content-encoding
//   /echo...          200, the request body back; x-method and x-host tell what arrived
//   /bytes/N          N bytes of a fixed pattern
//   /chunked/N        the same, with chunked transfer coding
//   /gzip /br /zstd   a text body in that content encoding
//   /slow             the head comes after 3 s
//   /reset            the connection is closed without an answer
class TestUpstream {
 public:
  // With http2, a TLS client that offers "h2" by ALPN is served HTTP/2.
  TestUpstream(bool tls, const TestPki* pki, bool http2 = false);
  ~TestUpstream();
  std::uint16_t port() const { return port_; }
  int requests() const;
  int connections() const;  // accepted so far

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

// The text that /gzip, /br and /zstd carry, and its encoded forms.
const std::string& compressed_text();
std::string encode_body(const std::string& encoding, const std::string& text);
std::string byte_pattern(std::size_t size);

class ProxyHarness {
 public:
  explicit ProxyHarness(const TestPki& pki);
  ~ProxyHarness();

  // Starts with a configuration given as JSON (the command's form); host 127.0.0.1 and a free port
  // are filled in when absent.
  Result<std::uint16_t> start(Json config);
  std::string stop();
  ProxyServerSlot& slot() { return *slot_; }
  Runtime& runtime() { return runtime_; }
  // Makes the sink of the next start take this long over each entry, as a busy window might.
  void slow_sink(std::chrono::milliseconds delay) { sink_delay_ = delay; }
  // Puts every connection of the next start on one event loop, so that they share its upstream pool.
  void one_loop() { one_loop_ = true; }

  // Every entry of the requests answered so far (those still on their way are waited for).
  std::vector<Entry> entries() const;
  // Waits (bounded) until at least n entries were reported.
  std::vector<Entry> wait_for_entries(std::size_t n,
                                      std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  const TestPki& pki_;
  Runtime runtime_{2};
  std::shared_ptr<ProxyServerSlot> slot_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry> entries_;
  std::chrono::milliseconds sink_delay_{0};
  bool one_loop_ = false;
};

// curl with a 30 s limit; fails the calling test when curl cannot be started.
CapturedRun run_curl(const std::vector<std::string>& args);
std::string proxy_url(std::uint16_t port);

// The whole file, empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Runs a coroutine-free function on a fresh thread with a bound; for raw socket clients.
int connect_loopback(std::uint16_t port);
std::string read_until_closed_or(int fd, std::chrono::milliseconds limit, std::size_t max_bytes = 1 << 20);

}  // namespace tessavo::proxy::testing
