#include <fmt/format.h>

#include <string>

#include "ios/rsd/http2_frames.hpp"
#include "ios/rsd/rsd_handshake.hpp"
#include "ios/rsd/xpc_codec.hpp"
#include "tests/fakes/ios_device/tunnel_services.hpp"

namespace tessavo::fakes {
namespace {

namespace rsd = ios::rsd;

rsd::XpcValue service_entry(const std::string& entitlement, std::uint16_t port) {
  return rsd::XpcDictionary{
      {"Entitlement", entitlement},
      {"Port", fmt::format("{}", port)},
      {"Properties", rsd::XpcDictionary{{"UsesRemoteXPC", false}, {"ServiceVersion", std::int64_t{1}}}}};
}

// The handshake message, shaped by the scenario's "rsd" switch.
rsd::XpcValue handshake_message(const FakeDevice& device, std::uint16_t web_inspector_port) {
  const std::string& fault = device.faults.rsd;
  rsd::XpcDictionary services;
  if (fault != "empty_services") {
    services.push_back({"com.apple.mobile.lockdown.remote.trusted",
                        service_entry("com.apple.mobile.lockdown.remote.trusted", 58783)});
    if (fault != "no_web_inspector") {
      services.push_back({kWebInspectorShimService,
                          service_entry("com.apple.private.webinspector.proxy", web_inspector_port)});
    }
  }
  rsd::XpcDictionary message{{"MessageType", "Handshake"}};
  if (fault != "no_messaging_protocol_version")
    message.push_back({"MessagingProtocolVersion", std::uint64_t{7}});
  if (fault != "no_services") message.push_back({"Services", services});
  if (fault != "no_uuid") message.push_back({"UUID", "5A0F6B3E-7C1D-4E2A-9B8F-0123456789AB"});
  if (fault != "no_properties") {
    message.push_back(
        {"Properties", rsd::XpcDictionary{{"UniqueDeviceID", device.udid}, {"ProductType", "iPhone15,2"}}});
  }
  return message;
}

// Reads the host's opening up to the message that opens the reply stream; false when the host
// left or spoke something else.
bool read_opening(Connection& connection) {
  std::string preface;
  if (connection.read_exact(rsd::kHttp2Preface.size(), preface) != IoStatus::ok) return false;
  if (preface != rsd::kHttp2Preface) return false;
  rsd::Http2FrameCutter cutter;
  // Every pass reads something or ends; the host's opening is a few hundred bytes.
  for (;;) {
    std::string bytes;
    if (connection.read_some(bytes) != IoStatus::ok) return false;
    cutter.feed(bytes);
    for (;;) {
      auto frame = cutter.next();
      if (!frame.ok()) return false;
      if (!frame.value()) break;
      const auto& header = frame.value()->header;
      if (header.type == static_cast<std::uint8_t>(rsd::Http2Type::Data) &&
          header.stream_id == rsd::kReplyStream) {
        return true;
      }
    }
  }
}

}  // namespace

void serve_discovery(Connection& connection, FakeState& state, const FakeDevice& device,
                     std::uint16_t web_inspector_port) {
  if (!read_opening(connection)) return;
  state.log({"rsd", "Handshake", "", device.udid, ""});
  if (device.faults.stall == "discovery") return static_cast<void>(connection.stall());
  std::string answer = rsd::http2_settings(
      {{rsd::http2_setting::kMaxConcurrentStreams, 100}, {rsd::http2_setting::kInitialWindowSize, 1048576}});
  answer += rsd::http2_settings_ack();
  answer += rsd::http2_window_update(0, 983041);
  answer += rsd::http2_data(
      rsd::kRootStream, rsd::encode_xpc_message({rsd::xpc_flags::kAlwaysSet | rsd::xpc_flags::kDataPresent, 0,
                                                 handshake_message(device, web_inspector_port)}));
  if (connection.write_all(answer) != IoStatus::ok) return;
  // The host closes the connection once it has the service list.
  connection.stall();
}

}  // namespace tessavo::fakes
