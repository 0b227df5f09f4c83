#include "ios/rsd/rsd_handshake.hpp"

#include <fmt/format.h>

#include <charconv>

#include "ios/ios_error.hpp"

namespace tessavo::ios::rsd {

namespace {

// A stream is opened with empty HEADERS and a body-less message announcing what it is for.
std::string open_stream(std::uint32_t stream, std::uint32_t flags) {
  return http2_empty_headers(stream) +
         http2_data(stream, encode_xpc_message({xpc_flags::kAlwaysSet | flags, 0, std::nullopt}));
}

std::optional<std::int64_t> integer_of(const XpcValue* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* v = value->get<std::int64_t>()) return *v;
  if (const auto* v = value->get<std::uint64_t>()) return static_cast<std::int64_t>(*v);
  return std::nullopt;
}

RsdService service_from_entry(const XpcEntry& entry) {
  RsdService service;
  service.name = entry.key;
  if (const auto* text = xpc_member(entry.value, "Entitlement"); text && text->get<std::string>()) {
    service.entitlement = *text->get<std::string>();
  }
  if (const auto* text = xpc_member(entry.value, "Port"); text && text->get<std::string>()) {
    service.port = *text->get<std::string>();
  }
  if (const auto* properties = xpc_member(entry.value, "Properties")) {
    if (const auto* flag = xpc_member(*properties, "UsesRemoteXPC"); flag && flag->get<bool>()) {
      service.properties.uses_remote_xpc = *flag->get<bool>();
    }
    if (const auto* features = xpc_member(*properties, "Features"); features && features->get<XpcArray>()) {
      for (const auto& feature : *features->get<XpcArray>()) {
        if (const auto* text = feature.get<std::string>()) service.properties.features.push_back(*text);
      }
    }
    service.properties.service_version = integer_of(xpc_member(*properties, "ServiceVersion"));
  }
  return service;
}

bool is_empty_dictionary(const XpcValue& value) {
  const auto* entries = value.get<XpcDictionary>();
  return entries == nullptr || entries->empty();
}

}  // namespace

Result<RsdPeer> rsd_peer_from_handshake(const XpcValue& message) {
  const XpcValue* services = xpc_member(message, "Services");
  if (services == nullptr || services->get<XpcDictionary>() == nullptr) {
    return unexpected_response("missing Services dictionary in RSD handshake");
  }
  const XpcValue* version = xpc_member(message, "MessagingProtocolVersion");
  if (version == nullptr) return unexpected_response("missing MessagingProtocolVersion in RSD handshake");
  const XpcValue* uuid = xpc_member(message, "UUID");
  if (uuid == nullptr) return unexpected_response("missing UUID in RSD handshake");
  const XpcValue* properties = xpc_member(message, "Properties");
  if (properties == nullptr || properties->get<XpcDictionary>() == nullptr) {
    return unexpected_response("missing Properties dictionary in RSD handshake");
  }
  RsdPeer peer;
  for (const auto& entry : *services->get<XpcDictionary>())
    peer.services.push_back(service_from_entry(entry));
  peer.messaging_protocol_version = *version;
  peer.uuid = *uuid;
  peer.properties = *properties->get<XpcDictionary>();
  return peer;
}

const RsdService* find_rsd_service(const RsdPeer& peer, std::string_view name) {
  for (const auto& service : peer.services) {
    if (service.name == name) return &service;
  }
  return nullptr;
}

std::optional<std::uint16_t> rsd_service_port(const RsdService& service) {
  const std::string& text = service.port;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::string RsdHandshake::opening() {
  std::string out(kHttp2Preface);
  out += http2_settings({{http2_setting::kMaxConcurrentStreams, kMaxConcurrentStreams},
                         {http2_setting::kInitialWindowSize, kInitialWindowSize}});
  out += http2_window_update(0, kConnectionWindowIncrement);
  out += http2_empty_headers(kRootStream);
  // The root stream gets an empty request, then a body-less message with flag 0x200; the reply
  // stream is opened as the handshake's channel. Without these the device never answers.
  out += http2_data(kRootStream, encode_xpc_message({xpc_flags::kAlwaysSet, 0, XpcValue(XpcDictionary{})}));
  out += http2_data(kRootStream, encode_xpc_message({xpc_flags::kAlwaysSet | 0x200, 0, std::nullopt}));
  out += open_stream(kReplyStream, xpc_flags::kInitHandshake);
  return out;
}

Status RsdHandshake::feed(std::string_view bytes) {
  if (failure_) return make_error(*failure_);
  cutter_.feed(bytes);
  // Each pass takes one buffered frame; the buffer bounds the passes.
  for (;;) {
    auto frame = cutter_.next();
    Status handled = frame.ok() ? ok_status() : Status(make_error(frame.error()));
    if (handled.ok()) {
      if (!frame.value()) break;
      handled = handle(*frame.value());
    }
    if (!handled.ok()) {
      failure_ = handled.error();
      return handled;
    }
  }
  return ok_status();
}

std::string RsdHandshake::take_output() {
  return std::exchange(output_, std::string());
}

Status RsdHandshake::handle(const Http2Frame& frame) {
  switch (static_cast<Http2Type>(frame.header.type)) {
    case Http2Type::Data:
      return handle_data(frame);
    case Http2Type::Settings: {
      auto settings = parse_http2_settings(frame);
      if (!settings.ok()) return make_error(settings.error());
      if ((frame.header.flags & http2_flags::kAck) == 0) output_ += http2_settings_ack();
      return ok_status();
    }
    case Http2Type::Ping:
      if (frame.payload.size() != 8) return make_error("HTTP/2 PING frame without 8 bytes");
      if ((frame.header.flags & http2_flags::kAck) == 0) output_ += http2_ping(true, frame.payload);
      return ok_status();
    case Http2Type::WindowUpdate: {
      auto increment = parse_http2_window_update(frame);
      if (!increment.ok()) return make_error(increment.error());
      return ok_status();
    }
    case Http2Type::RstStream: {
      auto code = parse_http2_rst_stream(frame);
      if (!code.ok()) return make_error(code.error());
      return make_error(
          fmt::format("the device reset stream {} (error {})", frame.header.stream_id, code.value()));
    }
    case Http2Type::GoAway: {
      auto goaway = parse_http2_goaway(frame);
      if (!goaway.ok()) return make_error(goaway.error());
      return make_error(
          fmt::format("the device closed the discovery connection (error {})", goaway.value().error_code));
    }
    case Http2Type::PushPromise:
      return make_error("the device sent PUSH_PROMISE, which was never enabled");
    default:
      // HEADERS carry nothing here; unknown types are ignored as HTTP/2 requires.
      return ok_status();
  }
}

Status RsdHandshake::handle_data(const Http2Frame& frame) {
  auto content = http2_data_content(frame);
  if (!content.ok()) return make_error(content.error());
  // Hand back the window the frame used once half of it is gone, so a long reply never stalls.
  unacknowledged_bytes_ += frame.header.length;
  if (unacknowledged_bytes_ >= kInitialWindowSize / 2) {
    output_ += http2_window_update(0, unacknowledged_bytes_);
    output_ += http2_window_update(frame.header.stream_id, unacknowledged_bytes_);
    unacknowledged_bytes_ = 0;
  }
  // Only the two streams of the opening carry messages during the handshake.
  if (frame.header.stream_id != kRootStream && frame.header.stream_id != kReplyStream) return ok_status();
  std::string& pending = partial_messages_[frame.header.stream_id];
  pending.append(content.value());
  // Several messages may share a frame; each pass takes one whole message.
  for (;;) {
    auto size = xpc_message_size(pending, kMaxDiscoveryMessage);
    if (!size.ok()) return make_error(size.error());
    if (!size.value() || pending.size() < *size.value()) return ok_status();
    auto message =
        decode_xpc_message(std::string_view(pending).substr(0, *size.value()), kMaxDiscoveryMessage);
    if (!message.ok()) return make_error(message.error());
    pending.erase(0, *size.value());
    if (!reply_ && message.value().body && !is_empty_dictionary(*message.value().body)) {
      reply_ = std::move(*message.value().body);
    }
  }
}

}  // namespace tessavo::ios::rsd
