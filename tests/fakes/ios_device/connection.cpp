#include "tests/fakes/ios_device/connection.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tessavo::fakes {
namespace {

// Every wait is cut into slices this long so that a stop is seen promptly.
constexpr int kPollSliceMs = 20;

std::string openssl_errors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no OpenSSL error recorded" : text;
}

bool is_tls_record_type(unsigned char byte) {
  return byte >= 0x14 && byte <= 0x17;  // change_cipher_spec, alert, handshake, application_data
}

}  // namespace

Connection::Connection(int fd, const std::atomic<bool>& stop) : fd_(fd), stop_(stop) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Connection::~Connection() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

bool Connection::wait_for(short events) {
  while (!stop_.load()) {
    pollfd p{fd_, events, 0};
    int n = ::poll(&p, 1, kPollSliceMs);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return true;  // let the next call report the error
  }
  return false;
}

IoStatus Connection::fill_raw() {
  char buffer[16384];
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      raw_.append(buffer, static_cast<std::size_t>(got));
      return IoStatus::ok;
    }
    if (got == 0) return IoStatus::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return errno == ECONNRESET ? IoStatus::closed : IoStatus::failed;
    if (!wait_for(POLLIN)) return IoStatus::stopped;
  }
}

IoStatus Connection::send_raw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(POLLOUT)) return IoStatus::stopped;
      continue;
    }
    return IoStatus::closed;
  }
  return IoStatus::ok;
}

IoStatus Connection::flush_tls_output() {
  char buffer[16384];
  int got = 0;
  while ((got = BIO_read(tls_out_, buffer, sizeof buffer)) > 0) {
    IoStatus status = send_raw(std::string_view(buffer, static_cast<std::size_t>(got)));
    if (status != IoStatus::ok) return status;
  }
  return IoStatus::ok;
}

void Connection::leave_tls() {
  // Bytes the TLS layer has not consumed belong to the plain stream that follows.
  std::string rest(static_cast<std::size_t>(BIO_ctrl_pending(tls_in_)), '\0');
  if (!rest.empty()) BIO_read(tls_in_, rest.data(), static_cast<int>(rest.size()));
  raw_.insert(0, rest);
  SSL_free(ssl_);
  ssl_ = nullptr;
  tls_in_ = tls_out_ = nullptr;
  tls_ending_ = false;
}

IoStatus Connection::read_decrypted() {
  char buffer[16384];
  for (;;) {
    ERR_clear_error();
    int got = SSL_read(ssl_, buffer, sizeof buffer);
    IoStatus flushed = flush_tls_output();
    if (got > 0) {
      plain_.append(buffer, static_cast<std::size_t>(got));
      return flushed;
    }
    int error = SSL_get_error(ssl_, got);
    if (error == SSL_ERROR_ZERO_RETURN) {
      if (!tls_ending_) return IoStatus::closed;
      leave_tls();
      return IoStatus::ok;
    }
    if (error != SSL_ERROR_WANT_READ) return IoStatus::failed;
    if (raw_.empty()) {
      IoStatus status = fill_raw();
      if (status != IoStatus::ok) return status;
    }
    BIO_write(tls_in_, raw_.data(), static_cast<int>(raw_.size()));
    raw_.clear();
  }
}

IoStatus Connection::read_exact(std::size_t count, std::string& out) {
  for (;;) {
    std::string& source = ssl_ ? plain_ : raw_;
    if (source.size() >= count) {
      out.append(source, 0, count);
      source.erase(0, count);
      return IoStatus::ok;
    }
    if (!ssl_) {
      IoStatus status = fill_raw();
      if (status != IoStatus::ok) return status;
      continue;
    }
    if (tls_ending_ && plain_.empty() && BIO_ctrl_pending(tls_in_) == 0 && SSL_pending(ssl_) == 0) {
      // Decide from the next byte whether the host still speaks TLS: plain frames start with a length byte.
      if (raw_.empty()) {
        IoStatus status = fill_raw();
        if (status != IoStatus::ok) return status;
      }
      if (!is_tls_record_type(static_cast<unsigned char>(raw_[0]))) {
        leave_tls();
        continue;
      }
    }
    IoStatus status = read_decrypted();
    if (status != IoStatus::ok) return status;
  }
}

IoStatus Connection::write_all(std::string_view bytes) {
  if (!ssl_) return send_raw(bytes);
  if (bytes.empty()) return IoStatus::ok;
  ERR_clear_error();
  if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) return IoStatus::failed;
  return flush_tls_output();
}

IoStatus Connection::start_tls(SSL_CTX* context, std::string& error) {
  ssl_ = SSL_new(context);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!ssl_ || !in || !out) {
    error = "cannot create a TLS session: " + openssl_errors();
    BIO_free(in);
    BIO_free(out);
    return IoStatus::failed;
  }
  SSL_set_bio(ssl_, in, out);
  tls_in_ = in;
  tls_out_ = out;
  SSL_set_accept_state(ssl_);
  BIO_write(tls_in_, raw_.data(), static_cast<int>(raw_.size()));
  raw_.clear();
  for (;;) {
    ERR_clear_error();
    int done = SSL_do_handshake(ssl_);
    int ssl_error = SSL_get_error(ssl_, done);
    std::string reason = done == 1 ? std::string() : openssl_errors();
    IoStatus flushed = flush_tls_output();  // the alert of a failed handshake goes out too
    if (done == 1) return flushed;
    if (ssl_error != SSL_ERROR_WANT_READ) {
      error = "TLS handshake failed: " + reason;
      return IoStatus::failed;
    }
    if (flushed != IoStatus::ok) return flushed;
    IoStatus status = fill_raw();
    if (status != IoStatus::ok) {
      error = "the host left during the TLS handshake";
      return status;
    }
    BIO_write(tls_in_, raw_.data(), static_cast<int>(raw_.size()));
    raw_.clear();
  }
}

IoStatus Connection::take_available(std::string& out) {
  char buffer[16384];
  bool closed = false;
  // Drains the socket; ends when it would block or the peer closed.
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      raw_.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    if (got == 0) {
      closed = true;
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno != ECONNRESET) return IoStatus::failed;
    closed = true;
    break;
  }
  if (ssl_) {
    if (!raw_.empty()) BIO_write(tls_in_, raw_.data(), static_cast<int>(raw_.size()));
    raw_.clear();
    // Each pass takes one record's plain text; the records buffered bound the passes.
    for (;;) {
      ERR_clear_error();
      int got = SSL_read(ssl_, buffer, sizeof buffer);
      if (flush_tls_output() != IoStatus::ok) return IoStatus::closed;
      if (got > 0) {
        plain_.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      int error = SSL_get_error(ssl_, got);
      if (error == SSL_ERROR_ZERO_RETURN) {
        closed = true;
        break;
      }
      if (error != SSL_ERROR_WANT_READ) return IoStatus::failed;
      break;
    }
  }
  std::string& source = ssl_ ? plain_ : raw_;
  out += source;
  source.clear();
  return closed && out.empty() ? IoStatus::closed : IoStatus::ok;
}

IoStatus Connection::read_some(std::string& out) {
  while (!stop_.load()) {
    const std::size_t before = out.size();
    IoStatus status = take_available(out);
    if (status != IoStatus::ok || out.size() > before) return status;
    if (!wait_for(POLLIN)) break;
  }
  return IoStatus::stopped;
}

IoStatus Connection::stall() {
  for (;;) {
    raw_.clear();
    IoStatus status = fill_raw();
    if (status != IoStatus::ok) return status;
  }
}

IoStatus read_length_frame(Connection& connection, std::string& body) {
  std::string prefix;
  IoStatus status = connection.read_exact(4, prefix);
  if (status != IoStatus::ok) return status;
  std::uint32_t length = decode_be32(prefix);
  if (length > kMaxFrameLength) return IoStatus::failed;
  body.clear();
  return connection.read_exact(length, body);
}

IoStatus read_mux_frame(Connection& connection, MuxHeader& header, std::string& body) {
  std::string bytes;
  IoStatus status = connection.read_exact(kMuxHeaderSize, bytes);
  if (status != IoStatus::ok) return status;
  header = decode_mux_header(bytes);
  if (header.length < kMuxHeaderSize || header.length > kMaxFrameLength) return IoStatus::failed;
  body.clear();
  return connection.read_exact(header.length - kMuxHeaderSize, body);
}

IoStatus write_length_frame(Connection& connection, std::string_view body) {
  return connection.write_all(encode_length_frame(body));
}

}  // namespace tessavo::fakes
