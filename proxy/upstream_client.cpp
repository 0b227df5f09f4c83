#include "proxy/upstream_client.hpp"
#include "common/use_tuple.hpp"

#include "proxy/deadline_watch.hpp"
#include "proxy/http1_framing.hpp"
#include "proxy/http1_wire.hpp"
#include "proxy/upstream_h2.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

namespace tessavo::proxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxBodyBytes = 512u * 1024 * 1024;
constexpr std::size_t kMaxHeaderBytes = 64u * 1024;

struct Connection {
  std::unique_ptr<beast::tcp_stream> plain;
  std::shared_ptr<beast::ssl_stream<beast::tcp_stream>> tls;
  bool h2 = false;  // the server chose HTTP/2
  beast::flat_buffer buffer;
  Clock::time_point idle_since;
  std::shared_ptr<DeadlineWatch> watch;  // an HTTP/1.1 exchange's deadlines, once connected

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (watch) watch->stop();
  }

  beast::tcp_stream& tcp() { return tls ? beast::get_lowest_layer(*tls) : *plain; }
};

using PoolKey = std::tuple<std::string, std::string, std::uint16_t>;

// The request as it goes to an HTTP/1.1 server: the client's fields, with Host added when the client
// gave none, and framing of the proxy's own.
struct Http1Request {
  std::string head;
  const std::string* body = nullptr;
  Http1Framing framing;
  bool keep_alive = true;
};

Http1Request to_http1_request(const UpstreamTarget& target, HttpRequest& request) {
  if (!find_header(request.headers, "host")) {
    std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    auto standard = target.scheme == "https" ? 443 : 80;
    if (target.port != standard) host += ":" + std::to_string(target.port);
    request.headers.emplace_back("Host", std::move(host));
  }
  unsigned version = request.version == 10 ? 10 : 11;
  Http1Request out;
  out.framing = request_framing(request, version);
  out.head = http1_request_head(request.method, target.path_and_query, version, request.headers, out.framing);
  out.body = &request.body;
  out.keep_alive = http1_keep_alive(request.headers, version);
  return out;
}

// The head as it arrived; fields that come after a chunked body (trailers) never join it.
HttpResponse from_beast_head(const http::response_header<>& in) {
  HttpResponse out;
  out.status = in.result_int();
  out.reason = std::string(in.reason());
  out.version = in.version();
  out.headers.reserve(static_cast<std::size_t>(std::distance(in.begin(), in.end())));
  for (const auto& field : in)
    out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return out;
}

// What the client gets instead of an answer whose framing the proxy will not read.
HttpResponse bad_gateway(const std::string& fault) {
  return proxy_answer(502, "Bad Gateway: the origin's answer was refused: " + fault);
}

class PooledClient final : public UpstreamClient, public std::enable_shared_from_this<PooledClient> {
 public:
  PooledClient(asio::any_io_executor executor, UpstreamOptions options,
               std::shared_ptr<asio::ssl::context> tls, bool single_threaded)
      : executor_(std::move(executor)),
        options_(std::move(options)),
        tls_(std::move(tls)),
        single_threaded_(single_threaded) {}

  asio::awaitable<Result<HttpResponse>> exchange(
      UpstreamTarget target, HttpRequest request, std::chrono::nanoseconds head_timeout,
      std::optional<std::chrono::nanoseconds> body_timeout) override {
    auto self = shared_from_this();
    bool head_request = iequals_ascii(request.method, "HEAD");
    PoolKey key{target.scheme, target.host, target.port};
    std::optional<Http1Request> http1_request;  // made once HTTP/1.1 is certain
    ProbeClaim probe(self, key);
    if (target.scheme == "https") {
      if (auto shared = co_await join_h2(key, Clock::now() + head_timeout, probe)) {
        co_return co_await exchange_h2(shared, target, std::move(request), Clock::now() + head_timeout,
                                       body_timeout);
      }
    }
    // A pooled connection may have been closed by the server meanwhile; such a failure before any
    // byte of a response is retried once on a fresh connection.
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto head_deadline = Clock::now() + head_timeout;
      std::unique_ptr<Connection> connection = attempt == 0 ? take_idle(key) : nullptr;
      bool reused = connection != nullptr;
      if (reused) probe.settle();
      if (!connection) {
        auto opened = co_await open(target, head_deadline);
        if (!opened.ok()) co_return make_error(opened.error());
        connection = std::move(opened).value();
        if (connection->h2) {
          auto shared = UpstreamH2Connection::start(connection->tls, options_.idle_timeout);
          if (!shared) co_return make_error("cannot start an HTTP/2 session");
          remember_h2(key, shared);
          probe.settle();
          co_return co_await exchange_h2(shared, target, std::move(request), head_deadline, body_timeout);
        }
        if (connection->tls) remember_http1(key);
        probe.settle();
      }
      if (!http1_request) http1_request = to_http1_request(target, request);
      bool fresh_failure = false;
      auto result = co_await run_exchange(*connection, *http1_request, head_request, head_deadline,
                                          body_timeout, fresh_failure);
      if (!result.ok() && reused && fresh_failure) continue;
      if (result.ok() && connection) {
        put_idle(key, std::move(connection));
      }
      co_return result;
    }
    co_return make_error("upstream connection closed");
  }

 private:
  static asio::awaitable<Result<HttpResponse>> exchange_h2(
      std::shared_ptr<UpstreamH2Connection> shared, UpstreamTarget target, HttpRequest request,
      Clock::time_point head_deadline, std::optional<std::chrono::nanoseconds> body_timeout) {
    UpstreamH2Request h2;
    std::string authority =
        target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
    if (target.port != 443) authority += ":" + std::to_string(target.port);
    h2.scheme = target.scheme;
    h2.authority = std::move(authority);
    h2.path_and_query = target.path_and_query;
    h2.head_timeout = std::max(std::chrono::nanoseconds(0), head_deadline - Clock::now());
    h2.body_timeout = body_timeout;
    h2.request = std::move(request);
    co_return co_await h2_exchange(std::move(shared), std::move(h2));
  }

  // While one request's connection finds out whether a TLS server speaks HTTP/2, the other requests
  // for that server wait for the answer instead of each opening a connection of their own; with
  // HTTP/2 they then share the one connection.
  struct ProtocolProbe {
    bool done = false;                                         // guarded by mutex_
    std::vector<std::shared_ptr<asio::steady_timer>> waiters;  // guarded by mutex_
  };

  // Settles the probe a request claimed, however the request ends, so that its waiters never wait
  // for a request that is gone.
  class ProbeClaim {
   public:
    ProbeClaim(std::shared_ptr<PooledClient> client, PoolKey key)
        : client_(std::move(client)), key_(std::move(key)) {}
    ProbeClaim(const ProbeClaim&) = delete;
    ProbeClaim& operator=(const ProbeClaim&) = delete;
    ~ProbeClaim() { settle(); }
    void claim(std::shared_ptr<ProtocolProbe> probe) { probe_ = std::move(probe); }
    void settle() {
      if (probe_) client_->finish_probe(key_, std::exchange(probe_, nullptr));
    }

   private:
    std::shared_ptr<PooledClient> client_;
    PoolKey key_;
    std::shared_ptr<ProtocolProbe> probe_;
  };

  // The shared HTTP/2 connection for key, if there is one or another request's connection turns out
  // to be one before deadline. Null otherwise: the server speaks HTTP/1.1, or this request claimed
  // the probe and opens the connection that finds out, or the probe failed (then every waiter tries
  // on its own, as it would have without one), or the wait ran out.
  asio::awaitable<std::shared_ptr<UpstreamH2Connection>> join_h2(const PoolKey& key,
                                                                 Clock::time_point deadline,
                                                                 ProbeClaim& claim) {
    auto wake = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
    std::shared_ptr<ProtocolProbe> probe;
    {
      std::lock_guard lock(mutex_);
      if (auto shared = usable_h2(key)) co_return shared;
      if (speaks_http1_.contains(key)) co_return nullptr;
      auto& slot = probes_[key];
      if (!slot) {
        slot = std::make_shared<ProtocolProbe>();
        claim.claim(slot);
        co_return nullptr;
      }
      probe = slot;
      probe->waiters.push_back(wake);
    }
    // Woken by finish_probe; the slices only bound the wait should a wake-up be missed.
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (probe->done) co_return usable_h2(key);
      }
      if (Clock::now() >= deadline) co_return nullptr;
      wake->expires_at(std::min(deadline, Clock::now() + std::chrono::milliseconds(200)));
      co_await wake->async_wait(kUseTuple);
    }
  }

  // The shared HTTP/2 connection for key while it takes requests. Call with mutex_ held.
  std::shared_ptr<UpstreamH2Connection> usable_h2(const PoolKey& key) {
    auto found = h2_.find(key);
    if (found == h2_.end()) return nullptr;
    if (found->second->usable()) return found->second;
    h2_.erase(found);
    return nullptr;
  }

  void finish_probe(const PoolKey& key, std::shared_ptr<ProtocolProbe> probe) {
    std::lock_guard lock(mutex_);
    probe->done = true;
    if (auto found = probes_.find(key); found != probes_.end() && found->second == probe)
      probes_.erase(found);
    for (auto& wake : probe->waiters) asio::post(wake->get_executor(), [wake] { wake->cancel(); });
    probe->waiters.clear();
  }

  void remember_h2(const PoolKey& key, std::shared_ptr<UpstreamH2Connection> shared) {
    std::lock_guard lock(mutex_);
    speaks_http1_.erase(key);
    h2_[key] = std::move(shared);
  }

  void remember_http1(const PoolKey& key) {
    std::lock_guard lock(mutex_);
    speaks_http1_.insert(key);
  }

  asio::awaitable<Result<std::unique_ptr<Connection>>> open(const UpstreamTarget& target,
                                                            Clock::time_point deadline) {
    // Each upstream connection gets a strand of its own (an HTTP/2 one serves many requests), unless
    // everything runs on one thread anyway: a strand there only adds a queue and an allocation to
    // every operation.
    asio::any_io_executor executor = single_threaded_ ? executor_ : asio::make_strand(executor_);
    tcp::resolver resolver(executor);
    auto [resolve_error, endpoints] =
        co_await resolver.async_resolve(target.host, std::to_string(target.port), kUseTuple);
    if (resolve_error) co_return make_error(resolve_error.message());
    if (endpoints.empty()) co_return make_error("could not resolve to any address");
    if (Clock::now() >= deadline) co_return make_error("upstream timeout");
    auto connection = std::make_unique<Connection>();
    if (target.scheme == "https") {
      connection->tls = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(executor, *tls_);
    } else {
      connection->plain = std::make_unique<beast::tcp_stream>(executor);
    }
    auto& tcp_stream = connection->tcp();
    tcp_stream.expires_at(deadline);
    // Each address in the resolver's order until one connects.
    auto [connect_error, endpoint] = co_await tcp_stream.async_connect(endpoints, kUseTuple);
    if (connect_error == beast::error::timeout) co_return make_error("upstream timeout");
    if (connect_error) co_return make_error(connect_error.message());
    tcp_stream.expires_never();
    tcp_stream.socket().set_option(tcp::no_delay(true));
    connection->watch = DeadlineWatch::create(executor, [stream = &tcp_stream] { stream->close(); });
    if (connection->tls) {
      SSL* ssl = connection->tls->native_handle();
      // A pooled upstream connection is busy while it lives: keep its record buffers instead of
      // allocating and freeing them around every read and write.
      SSL_clear_mode(ssl, SSL_MODE_RELEASE_BUFFERS);
      boost::system::error_code address_error;
      asio::ip::make_address(target.host, address_error);
      if (address_error) SSL_set_tlsext_host_name(ssl, target.host.c_str());
      connection->tls->set_verify_mode(asio::ssl::verify_peer);
      connection->tls->set_verify_callback(asio::ssl::host_name_verification(target.host));
      static const unsigned char kAlpn[] = {2, 'h', '2', 8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
      SSL_set_alpn_protos(ssl, kAlpn, sizeof kAlpn);
      tcp_stream.expires_at(deadline);
      auto [handshake_error] =
          co_await connection->tls->async_handshake(asio::ssl::stream_base::client, kUseTuple);
      if (handshake_error == beast::error::timeout) co_return make_error("upstream timeout");
      if (handshake_error) co_return make_error(handshake_error.message());
      const unsigned char* selected = nullptr;
      unsigned int selected_length = 0;
      SSL_get0_alpn_selected(ssl, &selected, &selected_length);
      connection->h2 = selected_length == 2 && std::memcmp(selected, "h2", 2) == 0;
      tcp_stream.expires_never();
    }
    co_return std::move(connection);
  }

  template <typename Stream>
  static asio::awaitable<Result<HttpResponse>> exchange_on(
      Stream& stream, Connection& connection, const Http1Request& request, bool head_request,
      Clock::time_point head_deadline, std::optional<std::chrono::nanoseconds> body_timeout,
      bool& fresh_failure) {
    DeadlineWatch& watch = *connection.watch;
    watch.set(head_deadline);
    auto [write_error, written] = co_await write_http1(stream, request.head, *request.body, request.framing);
    if (write_error && watch.expired()) co_return make_error("upstream timeout");
    if (write_error) {
      fresh_failure = true;
      co_return make_error(write_error.message());
    }
    // Interim 1xx answers are read past; the final head decides.
    for (int interim = 0; interim < 8; ++interim) {
      http::response_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(kMaxBodyBytes);
      if (head_request) parser.skip(true);
      auto [head_error, head_bytes] =
          co_await http::async_read_header(stream, connection.buffer, parser, kUseTuple);
      if (head_error && watch.expired()) co_return make_error("upstream timeout");
      // An answer that two readers could delimit two ways is not read on; its connection is dropped.
      std::optional<std::string> refused = http1_framing_error_text(head_error);
      // A head past the cap is answered as an HTTP/2 header list past it is.
      if (head_error == http::error::header_limit) {
        refused = "its head is larger than " + std::to_string(kMaxHeaderBytes) + " bytes";
      }
      if (head_error && !refused) {
        fresh_failure = head_error == http::error::end_of_stream ||
                        head_error == asio::error::connection_reset || head_error == asio::error::eof;
        co_return make_error(head_error.message());
      }
      HttpResponse response;
      if (!refused) {
        if (parser.get().result_int() / 100 == 1 && parser.get().result_int() != 101) continue;
        response = from_beast_head(parser.get().base());
        response.chunked = parser.chunked();
        refused = http1_framing_fault(response.headers, response.chunked);
      }
      if (refused) {
        watch.clear();
        connection.idle_since = Clock::time_point();
        co_return bad_gateway(*refused);
      }
      if (body_timeout) {
        watch.set(Clock::now() + *body_timeout);
      } else {
        watch.clear();
      }
      if (!parser.is_done()) {
        auto [body_error, body_bytes] =
            co_await http::async_read(stream, connection.buffer, parser, kUseTuple);
        if (body_error && watch.expired()) co_return make_error("response body timeout");
        if (body_error) co_return make_error(body_error.message());
      }
      watch.clear();
      bool reusable = parser.get().keep_alive() && request.keep_alive && response.status != 101;
      response.body = std::move(parser.get().body());
      connection.idle_since = reusable ? Clock::now() : Clock::time_point();
      co_return response;
    }
    watch.clear();
    co_return make_error("too many interim responses");
  }

  asio::awaitable<Result<HttpResponse>> run_exchange(Connection& connection, const Http1Request& request,
                                                     bool head_request, Clock::time_point head_deadline,
                                                     std::optional<std::chrono::nanoseconds> body_timeout,
                                                     bool& fresh_failure) {
    if (connection.tls) {
      co_return co_await exchange_on(*connection.tls, connection, request, head_request, head_deadline,
                                     body_timeout, fresh_failure);
    }
    co_return co_await exchange_on(*connection.plain, connection, request, head_request, head_deadline,
                                   body_timeout, fresh_failure);
  }

  std::unique_ptr<Connection> take_idle(const PoolKey& key) {
    std::lock_guard lock(mutex_);
    auto found = idle_.find(key);
    if (found == idle_.end()) return nullptr;
    auto& list = found->second;
    while (!list.empty()) {
      auto connection = std::move(list.back());
      list.pop_back();
      if (Clock::now() - connection->idle_since < options_.idle_timeout) return connection;
    }
    return nullptr;
  }

  void put_idle(const PoolKey& key, std::unique_ptr<Connection> connection) {
    if (connection->idle_since == Clock::time_point()) return;  // not reusable
    if (connection->buffer.size() != 0) return;                 // bytes past the response: not clean
    std::lock_guard lock(mutex_);
    auto& list = idle_[key];
    // Drop connections that idled too long, and keep the pool of one host small.
    std::erase_if(list, [&](const auto& c) { return Clock::now() - c->idle_since >= options_.idle_timeout; });
    if (list.size() < 32) list.push_back(std::move(connection));
  }

  asio::any_io_executor executor_;
  UpstreamOptions options_;
  std::shared_ptr<asio::ssl::context> tls_;
  bool single_threaded_;
  std::mutex mutex_;
  std::map<PoolKey, std::vector<std::unique_ptr<Connection>>> idle_;
  std::map<PoolKey, std::shared_ptr<UpstreamH2Connection>> h2_;
  std::map<PoolKey, std::shared_ptr<ProtocolProbe>> probes_;
  std::set<PoolKey> speaks_http1_;  // TLS servers whose last new connection chose HTTP/1.1
};

}  // namespace

Result<std::shared_ptr<UpstreamClient>> UpstreamClient::create(asio::any_io_executor executor,
                                                               UpstreamOptions options,
                                                               bool single_threaded) {
  auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  boost::system::error_code error;
  if (options.use_system_trust_store) {
    tls->set_default_verify_paths(error);
    if (error) return make_error("Failed to load the system trust store: " + error.message());
  }
  for (const auto& root : options.extra_roots) {
    tls->load_verify_file(root.string(), error);
    if (error) return make_error("Failed to load trusted root " + root.string() + ": " + error.message());
  }
  return std::shared_ptr<UpstreamClient>(std::make_shared<PooledClient>(
      std::move(executor), std::move(options), std::move(tls), single_threaded));
}

}  // namespace tessavo::proxy
