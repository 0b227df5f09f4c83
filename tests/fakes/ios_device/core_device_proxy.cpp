#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "common/json.hpp"
#include "tests/fakes/ios_device/device_ports.hpp"
#include "tests/fakes/ios_device/tun_device.hpp"
#include "tests/fakes/ios_device/tunnel_services.hpp"

namespace tessavo::fakes {
namespace {

constexpr std::string_view kMagic = "CDTunnel";
constexpr std::size_t kHeaderSize = 10;
constexpr std::size_t kIpv6HeaderSize = 40;
constexpr int kPumpSliceMs = 20;
constexpr int kDefaultMtu = 1500;

std::string tunnel_packet(std::string_view magic, const std::string& json) {
  std::string packet(magic);
  packet.push_back(static_cast<char>(json.size() >> 8));
  packet.push_back(static_cast<char>(json.size() & 0xff));
  return packet + json;
}

// The host's requested MTU, which the fake grants.
int requested_mtu(const std::string& body) {
  auto json = parse_json(body);
  if (!json.ok() || !json.value().is_object() || !json.value().contains("mtu")) return kDefaultMtu;
  const Json& mtu = json.value()["mtu"];
  if (!mtu.is_number_unsigned() || mtu.get<std::uint64_t>() < 1280 || mtu.get<std::uint64_t>() > 65535)
    return kDefaultMtu;
  return static_cast<int>(mtu.get<std::uint64_t>());
}

// The handshake reply, shaped by the scenario's "tunnel" switch.
std::string handshake_reply(const std::string& fault, const std::string& host, const std::string& device,
                            int mtu, std::uint16_t rsd_port) {
  if (fault == "not_json") return tunnel_packet(kMagic, "{\"clientParameters\": ");
  Json client = Json::object();
  if (fault != "no_client_address") client["address"] = host;
  if (fault != "no_mtu") client["mtu"] = mtu;
  client["netmask"] = "ffff:ffff:ffff:ffff::";
  Json reply = Json::object();
  if (fault != "no_client_parameters") reply["clientParameters"] = client;
  if (fault != "no_server_address") reply["serverAddress"] = device;
  reply["serverRSDPort"] = rsd_port;
  reply["type"] = "serverHandshakeResponse";
  return tunnel_packet(fault == "wrong_magic" ? "CDTunnex" : kMagic, dump_json(reply));
}

// The servers inside one tunnel; they end and are joined when it goes away.
class TunnelServers {
 public:
  TunnelServers(FakeState& state, const FakeDevice& device, const std::string& address) {
    std::uint16_t shim_port = kRefusedPort;
    shim_fd_ = listen_on(address, shim_port);
    if (device.faults.web_inspector == "refused") shim_port = kRefusedPort;
    rsd_fd_ = listen_on(address, rsd_port_);
    shim_ = std::thread([this, &state, &device] {
      serve_each_connection(shim_fd_, stop_,
                            [&](Connection& c) { serve_web_inspector_shim(c, state, device); });
    });
    rsd_ = std::thread([this, &state, &device, shim_port] {
      serve_each_connection(rsd_fd_, stop_,
                            [&](Connection& c) { serve_discovery(c, state, device, shim_port); });
    });
  }
  ~TunnelServers() {
    stop_ = true;
    if (shim_.joinable()) shim_.join();
    if (rsd_.joinable()) rsd_.join();
    if (shim_fd_ >= 0) ::close(shim_fd_);
    if (rsd_fd_ >= 0) ::close(rsd_fd_);
  }
  TunnelServers(const TunnelServers&) = delete;
  TunnelServers& operator=(const TunnelServers&) = delete;

  std::uint16_t rsd_port() const { return rsd_port_; }

 private:
  std::atomic<bool> stop_{false};
  int shim_fd_ = -1;
  int rsd_fd_ = -1;
  std::uint16_t rsd_port_ = 0;
  std::thread shim_;
  std::thread rsd_;
};

// Packets both ways until the host leaves, the stream stops being IPv6 or the fake stops.
void pump(Connection& connection, int tun_fd, const std::atomic<bool>& stop) {
  std::string from_host;
  std::string packet(65536, '\0');
  while (!stop.load()) {
    pollfd fds[2] = {{connection.fd(), POLLIN, 0}, {tun_fd, POLLIN, 0}};
    ::poll(fds, 2, kPumpSliceMs);
    if (fds[1].revents & POLLIN) {
      const ssize_t got = ::read(tun_fd, packet.data(), packet.size());
      if (got > 0 && connection.write_all(std::string_view(packet.data(), static_cast<std::size_t>(got))) !=
                         IoStatus::ok) {
        return;
      }
    }
    // TLS may hold plain text that poll cannot see: take what is there on every pass.
    if (connection.take_available(from_host) != IoStatus::ok) return;
    // Each pass hands one whole packet to the kernel; the buffer bounds the passes.
    while (from_host.size() >= kIpv6HeaderSize) {
      if ((static_cast<unsigned char>(from_host[0]) >> 4) != 6) return;
      const std::size_t length = kIpv6HeaderSize + ((static_cast<unsigned char>(from_host[4]) << 8) |
                                                    static_cast<unsigned char>(from_host[5]));
      if (from_host.size() < length) break;
      if (::write(tun_fd, from_host.data(), length) < 0 && errno != EAGAIN) return;
      from_host.erase(0, length);
    }
  }
}

}  // namespace

void serve_core_device_proxy(Connection& connection, FakeState& state, const FakeDevice& device) {
  std::string header;
  if (connection.read_exact(kHeaderSize, header) != IoStatus::ok) return;
  if (header.compare(0, kMagic.size(), kMagic) != 0) return;
  const std::size_t length =
      (static_cast<unsigned char>(header[8]) << 8) | static_cast<unsigned char>(header[9]);
  std::string body;
  if (connection.read_exact(length, body) != IoStatus::ok) return;
  state.log({kCoreDeviceProxyService, "clientHandshakeRequest", "", device.udid, body});
  if (device.faults.stall == "tunnel_handshake") return static_cast<void>(connection.stall());

  const std::uint32_t index = state.next_tunnel_index();
  const std::string device_address = fmt::format("fd00:{:x}::1", index);
  const std::string host_address = fmt::format("fd00:{:x}::2", index);
  const int mtu = requested_mtu(body);
  // Without a TUN device there is no tunnel: the host sees the connection close.
  std::unique_ptr<TunDevice> tun;
  std::unique_ptr<TunnelServers> servers;
  try {
    tun = std::make_unique<TunDevice>(device_address, mtu);
    servers = std::make_unique<TunnelServers>(state, device, device_address);
  } catch (const std::exception&) {
    return;
  }
  const std::string reply =
      handshake_reply(device.faults.tunnel, host_address, device_address, mtu, servers->rsd_port());
  if (connection.write_all(reply) != IoStatus::ok) return;
  pump(connection, tun->fd(), state.stop_flag());
}

}  // namespace tessavo::fakes
