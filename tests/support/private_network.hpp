#pragma once
// A network namespace of this test process's own, with loopback up and IPv6 duplicate address
// detection off, so that servers, fake devices and TUN tunnels touch nothing outside the test.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tessavo::testing {

// Why this process cannot move into a namespace of its own, or nothing once it is inside. Entered
// once per process: ctest runs each test in a process of its own.
inline std::optional<std::string> enter_private_network() {
  static const std::optional<std::string> outcome = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "needs root for a network namespace";
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    // Duplicate address detection would keep a new IPv6 address unusable for a while.
    for (const char* path :
         {"/proc/sys/net/ipv6/conf/all/accept_dad", "/proc/sys/net/ipv6/conf/default/accept_dad"}) {
      const int file = open(path, O_WRONLY | O_CLOEXEC);
      const bool written = file >= 0 && write(file, "0", 1) == 1;
      if (file >= 0) close(file);
      if (!written) return std::string("cannot write ") + path;
    }
    // A new namespace starts without 127.0.0.1.
    const int control = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0) return "no control socket";
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(control, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(control, SIOCSIFFLAGS, &request) == 0;
    close(control);
    if (!up) return "cannot bring loopback up";
    return std::nullopt;
  }();
  return outcome;
}

// Why this process cannot make a TUN device, or nothing.
inline std::optional<std::string> tun_missing() {
  if (geteuid() != 0) return "needs root for a TUN device";
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
  return std::nullopt;
}

}  // namespace tessavo::testing
