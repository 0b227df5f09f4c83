#pragma once
// A network namespace of this test process's own, with loopback up and duplicate address detection
// off, so that a fake device's TUN tunnel and its kernel sockets touch nothing outside the test.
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

namespace tessavo::ios::webinspector::testing {

// Why the namespace cannot be made here, or nothing once this process is inside it.
inline std::optional<std::string> enter_private_network() {
  // Entered once per process: ctest runs each test in a process of its own.
  static const std::optional<std::string> outcome = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "needs root for a network namespace";
    if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
    if (unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    for (const char* path :
         {"/proc/sys/net/ipv6/conf/all/accept_dad", "/proc/sys/net/ipv6/conf/default/accept_dad"}) {
      const int file = open(path, O_WRONLY | O_CLOEXEC);
      const bool written = file >= 0 && write(file, "0", 1) == 1;
      if (file >= 0) close(file);
      if (!written) return std::string("cannot write ") + path;
    }
    // The fake multiplexer listens on 127.0.0.1, which a new namespace starts without.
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

}  // namespace tessavo::ios::webinspector::testing
