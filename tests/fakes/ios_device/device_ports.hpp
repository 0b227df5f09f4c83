#pragma once
// What answers on a device port once the multiplexer has connected a host to it.
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fakes/ios_device/connection.hpp"
#include "tests/fakes/ios_device/fake_state.hpp"

namespace tessavo::fakes {

// The multiplexer's side of one host connection, until the host closes it or turns it into a device pipe.
void serve_multiplexer(Connection& connection, FakeState& state);

// Lockdown on port 62078.
void serve_lockdown(Connection& connection, FakeState& state, const FakeDevice& device);

// A service that lockdown started; TLS starts at once when it asked for it.
void serve_service(Connection& connection, FakeState& state, const FakeDevice& device,
                   const StartedService& service);

inline constexpr const char* kCoreDeviceProxyService = "com.apple.internal.devicecompute.CoreDeviceProxy";

// The CoreDevice tunnel: its handshake, then IPv6 packets between the connection and a TUN device
// until either side ends (tunnel.hpp).
void serve_core_device_proxy(Connection& connection, FakeState& state, const FakeDevice& device);

// Announces kOversizedLength, in a multiplexer header answering that tag or as a 4-byte length, then
// waits for the host to give up.
void send_oversized_length(Connection& connection, std::optional<std::uint32_t> mux_tag);

}  // namespace tessavo::fakes
