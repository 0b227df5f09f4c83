#pragma once
// What the threads of one fake share: the scenario, the stop flag, the request log, the TLS identities and
// the service ports lockdown has handed out and not yet seen connected.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/ios_device/device_tls.hpp"
#include "tests/fakes/ios_device/fake_request.hpp"
#include "tests/fakes/ios_device/scenario.hpp"

namespace tessavo::fakes {

constexpr std::uint16_t kLockdownPort = 62078;

struct StartedService {
  std::string name;
  bool tls = true;
};

class FakeState {
 public:
  explicit FakeState(FakeScenario scenario);

  const FakeScenario& scenario() const { return scenario_; }
  const std::atomic<bool>& stop_flag() const { return stop_; }
  void stop() { stop_ = true; }

  const FakeDevice* device_by_id(std::uint32_t device_id) const;
  // The first listed device with that udid, as the multiplexer answers.
  const FakeDevice* device_by_udid(const std::string& udid) const;

  void log(FakeRequest request);
  std::vector<FakeRequest> requests() const;

  // A port is good for one connection, as on a device.
  std::uint16_t start_service(const FakeDevice& device, StartedService service);
  std::optional<StartedService> take_service(const FakeDevice& device, std::uint16_t port);

  SSL_CTX* tls_context(const FakeDevice& device) const;

  // 1, 2, ...: tunnels of one fake get prefixes of their own, so one that is still going away never
  // catches the packets of the next.
  std::uint32_t next_tunnel_index() { return ++tunnels_; }

 private:
  FakeScenario scenario_;
  std::atomic<bool> stop_{false};
  SslCtxPtr device_tls_;
  SslCtxPtr impostor_tls_;  // made only when a device needs it
  mutable std::mutex mutex_;
  std::vector<FakeRequest> log_;
  std::map<std::pair<std::uint32_t, std::uint16_t>, StartedService> services_;
  std::uint16_t next_port_ = 49152;
  std::atomic<std::uint32_t> tunnels_{0};
};

}  // namespace tessavo::fakes
