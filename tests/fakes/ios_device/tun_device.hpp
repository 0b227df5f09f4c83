#pragma once
// The kernel's side of a fake device tunnel: a TUN device carrying the device's address, and TCP
// listeners on that address. Needs root and /dev/net/tun; meant for a network namespace that the
// test process made for itself.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tests/fakes/ios_device/connection.hpp"

namespace tessavo::fakes {

class TunDevice {
 public:
  // A TUN device (IFF_TUN | IFF_NO_PI: one IPv6 packet per read and write) with `address`/64 and
  // `mtu`, up. Throws std::runtime_error saying which step failed.
  TunDevice(const std::string& address, int mtu);
  ~TunDevice();  // the kernel removes the device with its last descriptor
  TunDevice(const TunDevice&) = delete;
  TunDevice& operator=(const TunDevice&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// A TCP socket listening on [address]:0; `port` gets the port the kernel chose. Throws
// std::runtime_error when the address never becomes usable.
int listen_on(const std::string& address, std::uint16_t& port);

// Accepts one connection after the other on `listen_fd` and serves each to its end, until `stop`.
void serve_each_connection(int listen_fd, const std::atomic<bool>& stop,
                           const std::function<void(Connection&)>& serve);

}  // namespace tessavo::fakes
