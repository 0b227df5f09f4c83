#pragma once
// The services a fake device offers inside its tunnel, each serving one accepted connection: remote
// service discovery (HTTP/2 and RemoteXPC, the device's side of the handshake) and the Web Inspector
// shim (the check-in, then Web Inspector frames, each logged).
#include <cstdint>

#include "tests/fakes/ios_device/connection.hpp"
#include "tests/fakes/ios_device/fake_state.hpp"

namespace tessavo::fakes {

inline constexpr const char* kWebInspectorShimService = "com.apple.webinspector.shim.remote";
// What discovery lists for the shim when the scenario refuses it: nothing listens there.
inline constexpr std::uint16_t kRefusedPort = 1;

void serve_discovery(Connection& connection, FakeState& state, const FakeDevice& device,
                     std::uint16_t web_inspector_port);
void serve_web_inspector_shim(Connection& connection, FakeState& state, const FakeDevice& device);

}  // namespace tessavo::fakes
