#include "ios/device_socket.hpp"
#include "common/use_tuple.hpp"

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "ios/ios_error.hpp"

namespace tessavo::ios {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Socket = asio::generic::stream_protocol::socket;
using TlsStream = asio::ssl::stream<Socket&>;

namespace {

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr read_certificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                BIO_free);
  if (!bio) return nullptr;
  return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The device is trusted when it shows exactly the certificate the pair record holds for it; the
// record's certificates are self-issued, so a chain check would prove nothing more.
int pinned_certificate_check(X509_STORE_CTX* context, void* pinned) {
  X509* shown = X509_STORE_CTX_get0_cert(context);
  return shown != nullptr && X509_cmp(shown, static_cast<X509*>(pinned)) == 0 ? 1 : 0;
}

Error socket_failure() {
  return make_error(device_failure::kSocketIo);
}

Error tls_failure() {
  return make_error(device_failure::kTls);
}

// An error of the TLS layer itself, as opposed to the connection under it going away.
bool is_tls_layer_error(const boost::system::error_code& error) {
  return error.category() == asio::error::get_ssl_category();
}

}  // namespace

struct DeviceSocket::State {
  State(asio::any_io_executor executor, std::chrono::milliseconds timeout)
      : socket(executor), timer(executor), step_timeout(timeout) {}
  Socket socket;
  asio::steady_timer timer;
  std::chrono::milliseconds step_timeout;
  // Declared after the socket: destroyed first.
  X509Ptr pinned;
  std::unique_ptr<asio::ssl::context> tls_context;
  std::unique_ptr<TlsStream> tls;
};

DeviceSocket::DeviceSocket(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeviceSocket::DeviceSocket(DeviceSocket&&) noexcept = default;
DeviceSocket& DeviceSocket::operator=(DeviceSocket&&) noexcept = default;
DeviceSocket::~DeviceSocket() = default;

asio::awaitable<Result<DeviceSocket>> DeviceSocket::connect(MuxAddress address,
                                                            std::chrono::milliseconds step_timeout) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_unique<State>(executor, step_timeout);
  asio::generic::stream_protocol::endpoint endpoint;
  bool tcp = false;
  if (const auto* ip = std::get_if<asio::ip::tcp::endpoint>(&address.where)) {
    endpoint = asio::generic::stream_protocol::endpoint(*ip);
    tcp = true;
  } else {
    endpoint = asio::generic::stream_protocol::endpoint(
        asio::local::stream_protocol::endpoint(std::get<std::string>(address.where)));
  }
  state->timer.expires_after(step_timeout);
  auto outcome =
      co_await (state->socket.async_connect(endpoint, kUseTuple) || state->timer.async_wait(kUseTuple));
  if (outcome.index() == 1 || std::get<0>(std::get<0>(outcome))) co_return socket_failure();
  if (tcp) {
    boost::system::error_code ignored;
    state->socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  }
  co_return DeviceSocket(std::move(state));
}

template <typename Transfer>
asio::awaitable<Status> DeviceSocket::transfer(Transfer transfer) {
  State& s = *state_;
  s.timer.expires_after(s.step_timeout);
  std::variant<std::tuple<boost::system::error_code, std::size_t>, std::tuple<boost::system::error_code>>
      outcome;
  if (s.tls) {
    outcome = co_await (transfer(*s.tls) || s.timer.async_wait(kUseTuple));
  } else {
    outcome = co_await (transfer(s.socket) || s.timer.async_wait(kUseTuple));
  }
  const bool timed_out = outcome.index() == 1;
  const boost::system::error_code error =
      timed_out ? boost::system::error_code() : std::get<0>(std::get<0>(outcome));
  if (timed_out || error) {
    close();
    co_return (!timed_out && is_tls_layer_error(error)) ? tls_failure() : socket_failure();
  }
  co_return ok_status();
}

asio::awaitable<Status> DeviceSocket::write(std::string_view bytes) {
  auto buffer = asio::buffer(bytes.data(), bytes.size());
  co_return co_await transfer(
      [buffer](auto& stream) { return asio::async_write(stream, buffer, kUseTuple); });
}

asio::awaitable<Result<std::string>> DeviceSocket::read_exact(std::size_t count) {
  std::string bytes(count, '\0');
  if (count == 0) co_return bytes;
  auto buffer = asio::buffer(bytes.data(), bytes.size());
  auto status =
      co_await transfer([buffer](auto& stream) { return asio::async_read(stream, buffer, kUseTuple); });
  if (!status.ok()) co_return make_error(status.error());
  co_return bytes;
}

asio::awaitable<Status> DeviceSocket::start_tls(const PairRecord& record) {
  State& s = *state_;
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
  X509Ptr pinned = read_certificate(record.device_certificate_pem);
  if (!pinned) co_return tls_failure();
  SSL_CTX* native = context->native_handle();
  // Pair records made by older systems carry SHA-1 signed certificates and small keys, which the
  // default security level refuses to even load; trust comes from the pinned certificate instead.
  SSL_CTX_set_security_level(native, 0);
  SSL_CTX_set_verify(native, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(native, pinned_certificate_check, pinned.get());
  boost::system::error_code error;
  context->use_certificate(asio::buffer(record.host_certificate_pem), asio::ssl::context::pem, error);
  if (!error) {
    context->use_private_key(asio::buffer(record.host_private_key_pem), asio::ssl::context::pem, error);
  }
  if (error) co_return tls_failure();
  s.pinned = std::move(pinned);
  s.tls_context = std::move(context);
  s.tls = std::make_unique<TlsStream>(s.socket, *s.tls_context);
  s.timer.expires_after(s.step_timeout);
  auto outcome = co_await (s.tls->async_handshake(asio::ssl::stream_base::client, kUseTuple) ||
                           s.timer.async_wait(kUseTuple));
  if (outcome.index() == 1) {
    close();
    co_return socket_failure();
  }
  if (std::get<0>(std::get<0>(outcome))) {
    close();
    co_return tls_failure();
  }
  co_return ok_status();
}

asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> DeviceSocket::read_some_without_deadline(
    asio::mutable_buffer buffer) {
  State& s = *state_;
  if (s.tls) co_return co_await s.tls->async_read_some(buffer, kUseTuple);
  co_return co_await s.socket.async_read_some(buffer, kUseTuple);
}

asio::awaitable<boost::system::error_code> DeviceSocket::write_all_without_deadline(
    asio::const_buffer bytes) {
  State& s = *state_;
  std::tuple<boost::system::error_code, std::size_t> outcome;
  if (s.tls) {
    outcome = co_await asio::async_write(*s.tls, bytes, kUseTuple);
  } else {
    outcome = co_await asio::async_write(s.socket, bytes, kUseTuple);
  }
  co_return std::get<0>(outcome);
}

bool DeviceSocket::tls_active() const {
  return state_ && state_->tls != nullptr;
}

std::chrono::milliseconds DeviceSocket::step_timeout() const {
  return state_->step_timeout;
}

void DeviceSocket::close() {
  if (!state_) return;
  boost::system::error_code ignored;
  state_->socket.close(ignored);
}

}  // namespace tessavo::ios
