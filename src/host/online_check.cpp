#include "src/host/online_check.hpp"

// The probe below is POSIX; Windows builds take windows/online_probe.cpp instead.
#ifndef _WIN32
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <memory>

#include "common/utf8.hpp"

namespace tessavo::host {

std::vector<Probe> default_probes() {
  return {
      {"1.1.1.1", "/cdn-cgi/trace"},
      {"connectivitycheck.gstatic.com", "/generate_204"},
      {"captive.apple.com", "/hotspot-detect.html"},
      {"detectportal.firefox.com", "/canonical.html"},
      {"www.msftconnecttest.com", "/connecttest.txt"},
  };
}

#ifndef _WIN32
namespace {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool connect_within(int fd, const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS) return false;
    if (fd >= FD_SETSIZE) return false;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(fd, &writable);
    FD_SET(fd, &failed);
    timeval tv{
        0, static_cast<suseconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count())};
    tv.tv_sec = tv.tv_usec / 1'000'000;
    tv.tv_usec %= 1'000'000;
    if (::select(fd + 1, nullptr, &writable, &failed, &tv) <= 0) return false;  // timed out
    int error = 0;
    socklen_t error_length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the server closes, the cap is reached or the deadline passes (a failure).
bool read_response(int fd, const ProbeLimits& limits, std::string& response) {
  auto deadline = std::chrono::steady_clock::now() + limits.read_deadline;
  char buffer[4096];
  while (response.size() < limits.max_response_bytes) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ESHUTDOWN;
    if (n == 0) return true;
    response.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool run_probe(const Probe& probe, const ProbeLimits& limits) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(probe.host.c_str(), std::to_string(probe.port).c_str(), &hints, &found) != 0 || !found)
    return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);
  const addrinfo* first = addresses.get();  // only the first address is tried

  Socket socket(::socket(first->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.fd() < 0) return false;
  if (!connect_within(socket.fd(), first->ai_addr, first->ai_addrlen, limits.connect_timeout)) return false;
  std::string request =
      "GET " + probe.path + " HTTP/1.1\r\nHost: " + probe.host + "\r\nConnection: close\r\n\r\n";
  if (!send_all(socket.fd(), request)) return false;
  std::string response;
  if (!read_response(socket.fd(), limits, response)) return false;
  return utf8_lossy(response).find("HTTP/1.1") != std::string::npos;
}

#endif  // _WIN32

bool check_online(const std::vector<Probe>& probes, const ProbeLimits& limits) {
  for (const auto& probe : probes) {
    if (run_probe(probe, limits)) return true;
  }
  return false;
}

}  // namespace tessavo::host
