#pragma once
// A fake iOS device host for tests: the multiplexer (usbmuxd) and, behind it, each scenario device's lockdown
// and services, speaking the real protocols on loopback. Point USBMUXD_SOCKET_ADDRESS at address().
//
// One thread accepts, one thread serves each connection; every wait is cut into short slices, so the
// destructor ends everything within about 100 ms.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/ios_device/fake_request.hpp"
#include "tests/fakes/ios_device/scenario.hpp"

namespace tessavo::fakes {

class FakeState;

class FakeIosDevice {
 public:
  // Listens on 127.0.0.1 at a port the system picks. Throws std::runtime_error when it cannot listen.
  explicit FakeIosDevice(FakeScenario scenario);
  // Listens on a UNIX socket at that path (a stale socket there is replaced; the file is removed at the end).
  FakeIosDevice(FakeScenario scenario, std::string unix_socket_path);
  ~FakeIosDevice();
  FakeIosDevice(const FakeIosDevice&) = delete;
  FakeIosDevice& operator=(const FakeIosDevice&) = delete;

  // 0 on a UNIX socket.
  std::uint16_t port() const { return port_; }
  // "127.0.0.1:PORT", or "UNIX:PATH" (the form libusbmuxd takes) on a UNIX socket.
  std::string address() const;
  // The pair record ReadPairRecord hands out for that udid (XML); empty when the device is unknown or
  // unpaired.
  std::string pair_record_xml(const std::string& udid) const;
  std::vector<FakeRequest> requests() const;

 private:
  void start_listening(int fd);
  void accept_loop();

  std::unique_ptr<FakeState> state_;
  std::string unix_path_;
  std::uint16_t port_ = 0;
  struct Workers;
  std::unique_ptr<Workers> workers_;
};

}  // namespace tessavo::fakes
