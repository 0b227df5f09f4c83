#include "tests/fakes/ios_device/fake_state.hpp"

#include <algorithm>

namespace tessavo::fakes {

FakeState::FakeState(FakeScenario scenario) : scenario_(std::move(scenario)) {
  device_tls_ = make_device_tls_context(false);
  bool impostor =
      std::any_of(scenario_.devices.begin(), scenario_.devices.end(),
                  [](const FakeDevice& device) { return device.faults.wrong_device_certificate; });
  if (impostor) impostor_tls_ = make_device_tls_context(true);
}

const FakeDevice* FakeState::device_by_id(std::uint32_t device_id) const {
  for (const auto& device : scenario_.devices) {
    if (device.device_id == device_id) return &device;
  }
  return nullptr;
}

const FakeDevice* FakeState::device_by_udid(const std::string& udid) const {
  for (const auto& device : scenario_.devices) {
    if (device.udid == udid) return &device;
  }
  return nullptr;
}

void FakeState::log(FakeRequest request) {
  std::lock_guard lock(mutex_);
  log_.push_back(std::move(request));
}

std::vector<FakeRequest> FakeState::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::uint16_t FakeState::start_service(const FakeDevice& device, StartedService service) {
  std::lock_guard lock(mutex_);
  std::uint16_t port = next_port_;
  next_port_ = next_port_ == 65535 ? 49152 : static_cast<std::uint16_t>(next_port_ + 1);
  services_[{device.device_id, port}] = std::move(service);
  return port;
}

std::optional<StartedService> FakeState::take_service(const FakeDevice& device, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  auto found = services_.find({device.device_id, port});
  if (found == services_.end()) return std::nullopt;
  StartedService service = std::move(found->second);
  services_.erase(found);
  return service;
}

SSL_CTX* FakeState::tls_context(const FakeDevice& device) const {
  return device.faults.wrong_device_certificate ? impostor_tls_.get() : device_tls_.get();
}

}  // namespace tessavo::fakes
