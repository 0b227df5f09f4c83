#include "ios/webinspector/cdtunnel_packet.hpp"

#include <cmath>
#include <limits>

#include "common/json.hpp"
#include "ios/ios_error.hpp"

namespace tessavo::ios::webinspector {

namespace {

// The granted MTU as the stack takes it: 16 bits, never below what IPv6 needs.
std::uint16_t mtu_of(const Json* value) {
  if (value == nullptr || !value->is_number()) return kCdTunnelDefaultMtu;
  std::uint16_t mtu = kCdTunnelDefaultMtu;
  if (value->is_number_unsigned()) {
    mtu = static_cast<std::uint16_t>(value->get<std::uint64_t>());
  } else if (value->is_number_integer()) {
    mtu = static_cast<std::uint16_t>(value->get<std::int64_t>());
  } else {
    const double number = value->get<double>();
    if (!std::isfinite(number) || number < 0 || number > std::numeric_limits<std::uint16_t>::max())
      return kCdTunnelDefaultMtu;
    mtu = static_cast<std::uint16_t>(number);
  }
  return mtu < kCdTunnelMinimumMtu ? kCdTunnelMinimumMtu : mtu;
}

const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Result<std::string> encode_cdtunnel_packet(std::string_view json) {
  if (json.size() > std::numeric_limits<std::uint16_t>::max()) {
    return make_error("CDTunnel packet body of " + std::to_string(json.size()) + " bytes exceeds 65535");
  }
  std::string packet(kCdTunnelMagic);
  packet.push_back(static_cast<char>(json.size() >> 8));
  packet.push_back(static_cast<char>(json.size() & 0xff));
  packet.append(json);
  return packet;
}

std::string cdtunnel_handshake_request() {
  Json request = Json::object();
  request["type"] = "clientHandshakeRequest";
  request["mtu"] = kCdTunnelRequestedMtu;
  return encode_cdtunnel_packet(dump_json(request)).value();
}

Result<std::uint16_t> parse_cdtunnel_header(std::string_view header) {
  if (header.size() != kCdTunnelHeaderSize || header.substr(0, kCdTunnelMagic.size()) != kCdTunnelMagic) {
    return unexpected_response("invalid CDTunnel magic in handshake response");
  }
  const auto high = static_cast<unsigned char>(header[8]);
  const auto low = static_cast<unsigned char>(header[9]);
  return static_cast<std::uint16_t>((high << 8) | low);
}

Result<CdTunnelParameters> parse_cdtunnel_response(std::string_view json) {
  auto parsed = parse_json(json, kCdTunnelJsonDepth);
  if (!parsed.ok()) return unexpected_response("CDTunnel handshake response is not JSON: " + parsed.error());
  const Json& body = parsed.value();
  if (!body.is_object()) return unexpected_response("CDTunnel handshake response is not a JSON object");
  const Json* client = member(body, "clientParameters");
  if (client == nullptr || !client->is_object()) {
    return unexpected_response("missing clientParameters in CDTunnel handshake response");
  }
  CdTunnelParameters parameters;
  const Json* address = member(*client, "address");
  if (address == nullptr || !address->is_string()) {
    return unexpected_response("missing client address in CDTunnel handshake response");
  }
  parameters.client_address = address->get<std::string>();
  parameters.mtu = mtu_of(member(*client, "mtu"));
  if (const Json* netmask = member(*client, "netmask"); netmask && netmask->is_string()) {
    parameters.netmask = netmask->get<std::string>();
  }
  const Json* server = member(body, "serverAddress");
  if (server == nullptr || !server->is_string()) {
    return unexpected_response("missing serverAddress in CDTunnel handshake response");
  }
  parameters.server_address = server->get<std::string>();
  // Type-checked by hand: a coercing read would turn 70000 or -1 into some other port.
  const Json* port = member(body, "serverRSDPort");
  if (port == nullptr || !port->is_number_integer() || port->get<std::int64_t>() < 1 ||
      port->get<std::int64_t>() > std::numeric_limits<std::uint16_t>::max()) {
    return unexpected_response("missing serverRSDPort in CDTunnel handshake response");
  }
  parameters.server_rsd_port = static_cast<std::uint16_t>(port->get<std::int64_t>());
  return parameters;
}

}  // namespace tessavo::ios::webinspector
