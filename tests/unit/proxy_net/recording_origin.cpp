#include "tests/unit/proxy_net/recording_origin.hpp"
#include "common/use_tuple.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <mutex>
#include <optional>
#include <thread>

#include "proxy/http_message.hpp"

namespace tessavo::proxy::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kMaxPending = 4u * 1024 * 1024;

std::string served(const SeenRequest& seen) {
  std::string body = "origin served " + seen.target;
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Where the chunked body that starts at `at` ends, once all of it (trailers too) has arrived.
std::optional<std::size_t> chunked_end(const std::string& pending, std::size_t at) {
  for (;;) {
    auto eol = pending.find("\r\n", at);
    if (eol == std::string::npos) return std::nullopt;
    std::size_t size = 0;
    auto [end, error] = std::from_chars(pending.data() + at, pending.data() + eol, size, 16);
    if (error != std::errc() || size > kMaxPending) size = 0;  // unreadable: the body ends here
    if (size == 0) {
      if (pending.compare(eol + 2, 2, "\r\n") == 0) return eol + 4;
      auto trailers_end = pending.find("\r\n\r\n", eol);
      if (trailers_end == std::string::npos) return std::nullopt;
      return trailers_end + 4;
    }
    at = eol + 2 + size + 2;
    if (at > pending.size()) return std::nullopt;
  }
}

// The first request of `pending`, taken off it once it has arrived whole.
std::optional<SeenRequest> take_request(std::string& pending) {
  auto head_end = pending.find("\r\n\r\n");
  if (head_end == std::string::npos) return std::nullopt;
  SeenRequest seen;
  seen.head = pending.substr(0, head_end + 4);
  auto line_end = seen.head.find("\r\n");
  auto first_space = seen.head.find(' ');
  if (first_space < line_end) {
    auto second_space = seen.head.find(' ', first_space + 1);
    seen.target = seen.head.substr(first_space + 1, std::min(second_space, line_end) - first_space - 1);
  }
  std::string_view codings;
  std::optional<std::size_t> length;
  for (auto at = line_end + 2; at < head_end;) {
    auto eol = seen.head.find("\r\n", at);
    std::string_view line(seen.head.data() + at, eol - at);
    at = eol + 2;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    auto name = line.substr(0, colon);
    auto value = trim_blanks(line.substr(colon + 1));
    if (iequals_ascii(name, "transfer-encoding")) codings = value;
    if (iequals_ascii(name, "content-length")) {
      std::size_t n = 0;
      if (std::from_chars(value.data(), value.data() + value.size(), n).ec == std::errc()) length = n;
    }
  }
  std::size_t body_start = head_end + 4;
  std::size_t end = body_start;
  if (iequals_ascii(codings, "chunked")) {
    auto found = chunked_end(pending, body_start);
    if (!found) return std::nullopt;
    end = *found;
  } else if (length) {
    if (pending.size() - body_start < *length) return std::nullopt;
    end = body_start + *length;
  }
  seen.body = pending.substr(body_start, end - body_start);
  pending.erase(0, end);
  return seen;
}

}  // namespace

struct RecordingOrigin::Impl {
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  Answer answer;
  std::thread thread;
  mutable std::mutex mutex;
  std::string bytes;                  // guarded by mutex
  std::vector<SeenRequest> requests;  // guarded by mutex

  // The end of an answer that lasts until the connection closes: a TLS close_notify (with a short
  // wait for the peer's), then the socket.
  static asio::awaitable<void> close(tcp::socket& socket) {
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    co_return;
  }
  static asio::awaitable<void> close(asio::ssl::stream<tcp::socket>& stream) {
    asio::steady_timer limit(stream.get_executor(), std::chrono::seconds(1));
    co_await (stream.async_shutdown(kUseTuple) || limit.async_wait(kUseTuple));
    co_await close(stream.next_layer());
  }

  template <typename Stream>
  static asio::awaitable<void> serve_on(Stream& stream, Impl* impl) {
    std::string pending;
    std::vector<char> chunk(16 * 1024);
    for (;;) {
      while (auto seen = take_request(pending)) {
        std::string reply = impl->answer ? impl->answer(*seen) : served(*seen);
        {
          std::lock_guard lock(impl->mutex);
          impl->requests.push_back(std::move(*seen));
        }
        auto [error, written] = co_await asio::async_write(stream, asio::buffer(reply), kUseTuple);
        if (error) co_return;
        if (reply.find("Connection: close\r\n") != std::string::npos) {
          co_await close(stream);
          co_return;
        }
      }
      if (pending.size() > kMaxPending) co_return;
      auto [error, n] = co_await stream.async_read_some(asio::buffer(chunk), kUseTuple);
      if (error) co_return;
      std::lock_guard lock(impl->mutex);
      impl->bytes.append(chunk.data(), n);
      pending.append(chunk.data(), n);
    }
  }

  static asio::awaitable<void> serve(Impl* impl, tcp::socket socket) {
    if (!impl->tls) {
      co_await serve_on(socket, impl);
      co_return;
    }
    asio::ssl::stream<tcp::socket> stream(std::move(socket), *impl->tls);
    auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kUseTuple);
    if (!error) co_await serve_on(stream, impl);
  }

  static asio::awaitable<void> accept_loop(Impl* impl) {
    for (;;) {
      auto [error, socket] = co_await impl->acceptor.async_accept(kUseTuple);
      if (error) co_return;
      asio::co_spawn(impl->io, serve(impl, std::move(socket)), asio::detached);
    }
  }
};

RecordingOrigin::RecordingOrigin(bool tls, const TestPki& pki, Answer answer)
    : impl_(std::make_shared<Impl>()) {
  impl_->answer = std::move(answer);
  if (tls) impl_->tls.emplace(pki.upstream_tls_context());
  port_ = listen_on_loopback(impl_->acceptor);
  asio::co_spawn(impl_->io, Impl::accept_loop(impl_.get()), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

RecordingOrigin::~RecordingOrigin() {
  impl_->io.stop();
  impl_->thread.join();
}

std::string RecordingOrigin::bytes() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->bytes;
}

std::vector<SeenRequest> RecordingOrigin::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace tessavo::proxy::testing
