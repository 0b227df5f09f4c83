#include "tests/unit/proxy_net/proxy_harness.hpp"
#include "common/use_tuple.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <fstream>
#include <future>
#include <sstream>

#include "proxy/ca_leaf.hpp"
#include "proxy/net/h2_server.hpp"
#include "proxy/net/http1_server.hpp"

namespace tessavo::proxy::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

TestPki::TestPki() {
  proxy_ca = make_root_ca().value();
  upstream_ca = make_root_ca().value();
  auto issuer = parse_certificate_pem(upstream_ca.cert_pem).value();
  auto issuer_key = parse_private_key_pem(upstream_ca.key_pem).value();
  auto leaf = generate_leaf_certificate("localhost", issuer.get(), issuer_key.get(), EVP_sha256(),
                                        "http://crl.invalid/crl.der")
                  .value();
  upstream_cert_pem = leaf->cert_pem;
  upstream_key_pem = leaf->key_pem;
  proxy_ca_file = dir.write("proxy-ca.pem", proxy_ca.cert_pem);
  upstream_ca_file = dir.write("upstream-ca.pem", upstream_ca.cert_pem);
}

InstallationSettings TestPki::settings() const {
  InstallationSettings settings;
  settings.ca_cert_pem = proxy_ca.cert_pem;
  settings.ca_key_pem = proxy_ca.key_pem;
  return settings;
}

asio::ssl::context TestPki::upstream_tls_context() const {
  asio::ssl::context context(asio::ssl::context::tls_server);
  context.use_certificate_chain(asio::buffer(upstream_cert_pem));
  context.use_private_key(asio::buffer(upstream_key_pem), asio::ssl::context::pem);
  return context;
}

std::uint16_t listen_on_loopback(tcp::acceptor& acceptor) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  acceptor.open(endpoint.protocol());
  acceptor.bind(endpoint);
  acceptor.listen();
  return acceptor.local_endpoint().port();
}

const std::string& compressed_text() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 200; ++i) out += "compressed line " + std::to_string(i) + "\n";
    return out;
  }();
  return text;
}

std::string encode_body(const std::string& encoding, const std::string& text) {
  if (encoding == "gzip") {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
  }
  if (encoding == "br") {
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          reinterpret_cast<std::uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

std::string byte_pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return out;
}

namespace {

HttpResponse text_response(std::string body, HeaderList extra = {}) {
  HttpResponse response;
  response.headers = std::move(extra);
  response.headers.emplace_back("Content-Length", std::to_string(body.size()));
  response.body = std::move(body);
  return response;
}

}  // namespace

struct TestUpstream::Impl {
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  std::vector<std::thread> threads;
  std::atomic<int> requests{0};
  std::atomic<int> connections{0};

  struct Handler {
    Impl* impl;
    bool takes_over(const HttpRequest&) const { return false; }
    std::chrono::nanoseconds body_timeout() const { return std::chrono::seconds(20); }
    asio::awaitable<Result<HttpResponse>> handle(HttpRequest request) {
      return answer(impl, std::move(request));
    }
  };

  static asio::awaitable<Result<HttpResponse>> answer(Impl* impl, HttpRequest request) {
    ++impl->requests;
    const std::string& target = request.target;
    if (target.rfind("/slow", 0) == 0) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(3));
      co_await timer.async_wait(kUseTuple);
      co_return text_response("late");
    }
    if (target.rfind("/reset", 0) == 0) co_return make_error("reset by the test upstream");
    if (target.rfind("/bytes/", 0) == 0) {
      co_return text_response(byte_pattern(std::stoul(target.substr(7))),
                              {{"Content-Type", "application/octet-stream"}});
    }
    if (target.rfind("/chunked/", 0) == 0) {
      HttpResponse response;
      response.headers = {{"Content-Type", "application/octet-stream"}};
      response.chunked = true;
      response.body = byte_pattern(std::stoul(target.substr(9)));
      co_return response;
    }
    for (std::string encoding : {"gzip", "br", "zstd"}) {
      if (target == "/" + encoding) {
        co_return text_response(encode_body(encoding, compressed_text()),
                                {{"Content-Type", "text/plain"}, {"Content-Encoding", encoding}});
      }
    }
    // The body back under the encoding the request named: answers the test crafts.
    if (target.rfind("/echo-encoded", 0) == 0) {
      HeaderList extra;
      if (auto encoding = find_header(request.headers, "content-encoding"))
        extra.emplace_back("Content-Encoding", std::string(*encoding));
      co_return text_response(std::move(request.body), std::move(extra));
    }
    HeaderList extra = {{"X-Method", request.method}};
    if (auto host = find_header(request.headers, "host")) extra.emplace_back("X-Host", std::string(*host));
    if (auto type = find_header(request.headers, "content-type"))
      extra.emplace_back("Content-Type", std::string(*type));
    co_return text_response(std::move(request.body), std::move(extra));
  }

  template <typename Stream>
  static asio::awaitable<void> serve_on(Stream& stream, beast::tcp_stream& lowest, Impl* impl) {
    beast::flat_buffer buffer;
    Handler handler{impl};
    co_await net::serve_http1(stream, lowest, buffer, handler, true);
  }

  static asio::awaitable<void> serve(Impl* impl, tcp::socket socket) {
    beast::tcp_stream lowest(std::move(socket));
    if (!impl->tls) {
      co_await serve_on(lowest, lowest, impl);
      co_return;
    }
    auto stream = std::make_shared<net::TlsStream>(std::move(lowest), *impl->tls);
    beast::get_lowest_layer(*stream).expires_after(std::chrono::seconds(10));
    auto [error] = co_await stream->async_handshake(asio::ssl::stream_base::server, kUseTuple);
    beast::get_lowest_layer(*stream).expires_never();
    if (error) co_return;
    const unsigned char* selected = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(stream->native_handle(), &selected, &length);
    if (length == 2) {
      net::RequestHandler handler = [impl](HttpRequest request) { return answer(impl, std::move(request)); };
      co_await net::serve_http2(stream, "", handler, std::chrono::seconds(20));
      co_return;
    }
    co_await serve_on(*stream, beast::get_lowest_layer(*stream), impl);
  }

  static int select_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                       unsigned int inlen, void*) {
    static const unsigned char kProtocols[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* selected = nullptr;
    if (SSL_select_next_proto(&selected, outlen, kProtocols, sizeof kProtocols, in, inlen) !=
        OPENSSL_NPN_NEGOTIATED) {
      return SSL_TLSEXT_ERR_NOACK;
    }
    *out = selected;
    return SSL_TLSEXT_ERR_OK;
  }

  static asio::awaitable<void> accept_loop(Impl* impl) {
    for (;;) {
      auto [error, socket] = co_await impl->acceptor.async_accept(asio::make_strand(impl->io), kUseTuple);
      if (error) co_return;
      ++impl->connections;
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serve(impl, std::move(socket)), asio::detached);
    }
  }
};

TestUpstream::TestUpstream(bool tls, const TestPki* pki, bool http2) : impl_(std::make_shared<Impl>()) {
  if (tls) {
    impl_->tls.emplace(pki->upstream_tls_context());
    if (http2) SSL_CTX_set_alpn_select_cb(impl_->tls->native_handle(), Impl::select_h2, nullptr);
  }
  port_ = listen_on_loopback(impl_->acceptor);
  asio::co_spawn(impl_->io, Impl::accept_loop(impl_.get()), asio::detached);
  for (int i = 0; i < 2; ++i) impl_->threads.emplace_back([impl = impl_] { impl->io.run(); });
}

TestUpstream::~TestUpstream() {
  impl_->io.stop();
  for (auto& thread : impl_->threads) thread.join();
}

int TestUpstream::requests() const {
  return impl_->requests.load();
}

int TestUpstream::connections() const {
  return impl_->connections.load();
}

ProxyHarness::ProxyHarness(const TestPki& pki) : pki_(pki), slot_(std::make_shared<ProxyServerSlot>()) {}

ProxyHarness::~ProxyHarness() {
  slot_->stop();
  runtime_.shutdown();
}

namespace {
asio::awaitable<void> start_into(std::shared_ptr<ProxyServerSlot> slot, ProxyConfig config,
                                 ServerEnvironment environment,
                                 std::shared_ptr<std::promise<Result<std::uint16_t>>> done) {
  done->set_value(co_await slot->start(std::move(config), std::move(environment)));
}
}  // namespace

Result<std::uint16_t> ProxyHarness::start(Json config) {
  if (!config.contains("host")) config["host"] = "127.0.0.1";
  if (!config.contains("port")) config["port"] = 0;
  auto read = read_proxy_config(config);
  if (!read.ok()) return make_error(read.error());
  ServerEnvironment environment;
  environment.io = runtime_.executor();
  environment.blocking = runtime_.blocking_executor();
  environment.loops = runtime_.loop_executors();
  if (one_loop_) environment.loops.resize(1);
  auto settings = pki_.settings();
  environment.installation = [settings]() -> Result<InstallationSettings> { return settings; };
  environment.sink = [this, delay = sink_delay_](const Entry& entry) {
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    changed_.notify_all();
  };
  environment.upstream.use_system_trust_store = false;
  environment.upstream.extra_roots.push_back(pki_.upstream_ca_file);
  // Port 0 asks the system: parallel test runs never collide on a fixed range. The port it gave is
  // free again once the probe closes, so another process's outgoing connection may take it meanwhile:
  // the few after it are tried too.
  if (config["port"] == 0) {
    tcp::acceptor probe(runtime_.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    environment.first_port = probe.local_endpoint().port();
    environment.last_port = static_cast<std::uint16_t>(std::min(environment.first_port + 8, 65535));
  }
  auto done = std::make_shared<std::promise<Result<std::uint16_t>>>();
  auto future = done->get_future();
  asio::co_spawn(runtime_.executor(), start_into(slot_, std::move(read).value(), environment, done),
                 asio::detached);
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return make_error("start timed out");
  return future.get();
}

std::string ProxyHarness::stop() {
  return slot_->stop();
}

std::vector<Entry> ProxyHarness::entries() const {
  EXPECT_TRUE(slot_->deliver_reports(std::chrono::seconds(10))) << "entries still on their way";
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<Entry> ProxyHarness::wait_for_entries(std::size_t n, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return entries_.size() >= n; });
  return entries_;
}

CapturedRun run_curl(const std::vector<std::string>& args) {
  auto run = run_captured("curl", args, RunOptions{std::chrono::seconds(30), {}});
  if (!run) {
    ADD_FAILURE() << "curl could not be started";
    return CapturedRun{};
  }
  return *run;
}

std::string proxy_url(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string read_until_closed_or(int fd, std::chrono::milliseconds limit, std::size_t max_bytes) {
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[8192];
  while (seen.size() < max_bytes) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

}  // namespace tessavo::proxy::testing
