#include "tests/fakes/ios_device/tun_device.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace tessavo::fakes {
namespace {

constexpr int kTunAcceptSliceMs = 20;
// A new address is usable after a moment; binding is retried this often, 10 ms apart.
constexpr int kBindAttempts = 300;

struct In6Ifreq {  // <linux/ipv6.h> clashes with <netinet/in.h>
  in6_addr address;
  std::uint32_t prefix_length;
  int interface_index;
};

[[noreturn]] void fail_tunnel(const std::string& what) {
  throw std::runtime_error("fake device tunnel: " + what + ": " + std::strerror(errno));
}

// Closes a descriptor when a setup step throws.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

TunDevice::TunDevice(const std::string& address, int mtu) {
  FdGuard tun{::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK)};
  if (tun.fd < 0) fail_tunnel("open /dev/net/tun");
  ifreq request{};
  // The kernel picks the first free name.
  std::strncpy(request.ifr_name, "fakecdt%d", IFNAMSIZ - 1);
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(tun.fd, TUNSETIFF, &request) != 0) fail_tunnel("TUNSETIFF");
  FdGuard control{::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
  if (control.fd < 0) fail_tunnel("control socket");
  request.ifr_mtu = mtu;
  if (::ioctl(control.fd, SIOCSIFMTU, &request) != 0) fail_tunnel("SIOCSIFMTU");
  if (::ioctl(control.fd, SIOCGIFFLAGS, &request) != 0) fail_tunnel("SIOCGIFFLAGS");
  request.ifr_flags |= IFF_UP;
  if (::ioctl(control.fd, SIOCSIFFLAGS, &request) != 0) fail_tunnel("SIOCSIFFLAGS");
  In6Ifreq assigned{};
  if (::inet_pton(AF_INET6, address.c_str(), &assigned.address) != 1) fail_tunnel("address " + address);
  assigned.prefix_length = 64;
  assigned.interface_index = static_cast<int>(::if_nametoindex(request.ifr_name));
  if (::ioctl(control.fd, SIOCSIFADDR, &assigned) != 0) fail_tunnel("SIOCSIFADDR");
  fd_ = tun.release();
}

TunDevice::~TunDevice() {
  if (fd_ >= 0) ::close(fd_);
}

int listen_on(const std::string& address, std::uint16_t& port) {
  FdGuard listener{::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (listener.fd < 0) fail_tunnel("socket");
  sockaddr_in6 where{};
  where.sin6_family = AF_INET6;
  if (::inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1) fail_tunnel("address " + address);
  bool bound = false;
  for (int attempt = 0; attempt < kBindAttempts && !bound; ++attempt) {
    bound = ::bind(listener.fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0;
    if (!bound) ::usleep(10'000);
  }
  if (!bound) fail_tunnel("bind " + address);
  socklen_t length = sizeof where;
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&where), &length) != 0)
    fail_tunnel("getsockname");
  if (::listen(listener.fd, 8) != 0) fail_tunnel("listen");
  port = ntohs(where.sin6_port);
  return listener.release();
}

void serve_each_connection(int listen_fd, const std::atomic<bool>& stop,
                           const std::function<void(Connection&)>& serve) {
  while (!stop.load()) {
    pollfd p{listen_fd, POLLIN, 0};
    if (::poll(&p, 1, kTunAcceptSliceMs) <= 0) continue;
    int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Connection connection(client, stop);
    serve(connection);
  }
}

}  // namespace tessavo::fakes
