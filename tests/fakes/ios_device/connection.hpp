#pragma once
// One accepted socket, first plain and later possibly under TLS, read and written with waits that end when
// the peer closes or the server stops. TLS runs over memory buffers so that the fake can leave it again
// (lockdown falls back to plain text after StopSession) without losing bytes that follow it.
#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fakes/ios_device/frame_codec.hpp"

namespace tessavo::fakes {

enum class IoStatus { ok, closed, stopped, failed };

class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stop);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  IoStatus read_exact(std::size_t count, std::string& out);
  IoStatus write_all(std::string_view bytes);

  // Runs the server side of a handshake; on failure `error` says why.
  IoStatus start_tls(SSL_CTX* context, std::string& error);
  bool tls_active() const { return ssl_ != nullptr; }
  // After StopSession the host may send close_notify or simply go on in plain text; either is accepted.
  void expect_tls_end() { tls_ending_ = true; }

  // Whatever has arrived, without waiting (empty when nothing has); closed once the peer has closed and
  // everything before was taken.
  IoStatus take_available(std::string& out);
  // At least one byte, waiting for it.
  IoStatus read_some(std::string& out);
  int fd() const { return fd_; }

  // Takes whatever the peer sends and answers nothing, until it closes or the server stops.
  IoStatus stall();

 private:
  IoStatus fill_raw();
  IoStatus read_decrypted();
  IoStatus flush_tls_output();
  IoStatus send_raw(std::string_view bytes);
  bool wait_for(short events);
  void leave_tls();

  int fd_;
  const std::atomic<bool>& stop_;
  std::string raw_;    // received, not yet consumed or handed to TLS
  std::string plain_;  // decrypted, not yet consumed
  SSL* ssl_ = nullptr;
  BIO* tls_in_ = nullptr;   // owned by ssl_
  BIO* tls_out_ = nullptr;  // owned by ssl_
  bool tls_ending_ = false;
};

// Framed reads; a length above kMaxFrameLength gives IoStatus::failed.
IoStatus read_length_frame(Connection& connection, std::string& body);
IoStatus read_mux_frame(Connection& connection, MuxHeader& header, std::string& body);
IoStatus write_length_frame(Connection& connection, std::string_view body);

}  // namespace tessavo::fakes
