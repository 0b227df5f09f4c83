// The online check's probe over Winsock; the probe list and the loop are shared with Linux.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <chrono>
#include <memory>

#include "common/utf8.hpp"
#include "src/host/online_check.hpp"
#include "src/host/windows/winsock.hpp"

namespace tessavo::host {
namespace {

class Socket {
 public:
  explicit Socket(SOCKET s) : s_(s) {}
  ~Socket() {
    if (s_ != INVALID_SOCKET) ::closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

timeval to_timeval(std::chrono::milliseconds duration) {
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
  return timeval{static_cast<long>(micros / 1'000'000), static_cast<long>(micros % 1'000'000)};
}

bool connect_within(SOCKET s, const sockaddr* address, int length, std::chrono::milliseconds timeout) {
  u_long non_blocking = 1;
  if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) return false;
  if (::connect(s, address, length) != 0) {
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv = to_timeval(timeout);
    if (::select(0, nullptr, &writable, &failed, &tv) <= 0) return false;  // timed out
    int error = 0;
    int error_length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &error_length) != 0 ||
        error != 0) {
      return false;
    }
    if (FD_ISSET(s, &failed)) return false;
  }
  u_long blocking = 0;
  return ::ioctlsocket(s, FIONBIO, &blocking) == 0;
}

bool send_all(SOCKET s, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    int n = ::send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool read_response(SOCKET s, const ProbeLimits& limits, std::string& response) {
  auto deadline = std::chrono::steady_clock::now() + limits.read_deadline;
  char buffer[4096];
  while (response.size() < limits.max_response_bytes) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv = to_timeval(left);
    if (::select(0, &readable, nullptr, nullptr, &tv) <= 0) return false;
    int n = ::recv(s, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) return ::WSAGetLastError() == WSAESHUTDOWN;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool run_probe(const Probe& probe, const ProbeLimits& limits) {
  win::WinsockSession winsock;
  if (!winsock.ok()) return false;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(probe.host.c_str(), std::to_string(probe.port).c_str(), &hints, &found) != 0 || !found) {
    return false;
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  const addrinfo* first = addresses.get();  // only the first address is tried

  Socket socket(::socket(first->ai_family, SOCK_STREAM, IPPROTO_TCP));
  if (socket.get() == INVALID_SOCKET) return false;
  if (!connect_within(socket.get(), first->ai_addr, static_cast<int>(first->ai_addrlen),
                      limits.connect_timeout)) {
    return false;
  }
  std::string request =
      "GET " + probe.path + " HTTP/1.1\r\nHost: " + probe.host + "\r\nConnection: close\r\n\r\n";
  if (!send_all(socket.get(), request)) return false;
  std::string response;
  if (!read_response(socket.get(), limits, response)) return false;
  return utf8_lossy(response).find("HTTP/1.1") != std::string::npos;
}

}  // namespace tessavo::host
