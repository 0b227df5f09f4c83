#include "ios/rsd/http2_frames.hpp"

#include <fmt/format.h>

namespace tessavo::ios::rsd {

namespace {

void put_be(std::string& out, std::uint64_t value, int bytes) {
  for (int k = bytes - 1; k >= 0; --k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

std::uint32_t get_be(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int k = 0; k < count; ++k) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + k]);
  return value;
}

constexpr std::uint32_t kStreamIdMask = 0x7FFFFFFF;

Error wrong_length(const char* what, std::size_t length) {
  return make_error(fmt::format("HTTP/2 {} frame with a payload of {} bytes", what, length));
}

}  // namespace

std::string http2_frame(Http2Type type, std::uint8_t flags, std::uint32_t stream_id,
                        std::string_view payload) {
  std::string out;
  out.reserve(kHttp2FrameHeaderSize + payload.size());
  put_be(out, payload.size(), 3);
  out.push_back(static_cast<char>(type));
  out.push_back(static_cast<char>(flags));
  put_be(out, stream_id & kStreamIdMask, 4);
  out.append(payload);
  return out;
}

std::string http2_settings(const std::vector<Http2Setting>& settings) {
  std::string payload;
  for (const auto& [id, value] : settings) {
    put_be(payload, id, 2);
    put_be(payload, value, 4);
  }
  return http2_frame(Http2Type::Settings, 0, 0, payload);
}

std::string http2_settings_ack() {
  return http2_frame(Http2Type::Settings, http2_flags::kAck, 0, {});
}

std::string http2_window_update(std::uint32_t stream_id, std::uint32_t increment) {
  std::string payload;
  put_be(payload, increment & kStreamIdMask, 4);
  return http2_frame(Http2Type::WindowUpdate, 0, stream_id, payload);
}

std::string http2_empty_headers(std::uint32_t stream_id) {
  return http2_frame(Http2Type::Headers, http2_flags::kEndHeaders, stream_id, {});
}

std::string http2_data(std::uint32_t stream_id, std::string_view bytes, bool end_stream) {
  return http2_frame(Http2Type::Data, end_stream ? http2_flags::kEndStream : 0, stream_id, bytes);
}

std::string http2_rst_stream(std::uint32_t stream_id, std::uint32_t error_code) {
  std::string payload;
  put_be(payload, error_code, 4);
  return http2_frame(Http2Type::RstStream, 0, stream_id, payload);
}

std::string http2_goaway(std::uint32_t last_stream_id, std::uint32_t error_code,
                         std::string_view debug_data) {
  std::string payload;
  put_be(payload, last_stream_id & kStreamIdMask, 4);
  put_be(payload, error_code, 4);
  payload.append(debug_data);
  return http2_frame(Http2Type::GoAway, 0, 0, payload);
}

std::string http2_ping(bool ack, std::string_view opaque8) {
  std::string payload(opaque8.substr(0, 8));
  payload.resize(8, '\0');
  return http2_frame(Http2Type::Ping, ack ? http2_flags::kAck : 0, 0, payload);
}

Result<Http2FrameHeader> parse_http2_frame_header(std::string_view bytes, std::uint32_t max_payload) {
  if (bytes.size() < kHttp2FrameHeaderSize) return make_error("HTTP/2 frame header truncated");
  Http2FrameHeader header;
  header.length = get_be(bytes, 0, 3);
  header.type = static_cast<std::uint8_t>(bytes[3]);
  header.flags = static_cast<std::uint8_t>(bytes[4]);
  header.stream_id = get_be(bytes, 5, 4) & kStreamIdMask;
  if (header.length > max_payload) {
    return make_error(
        fmt::format("HTTP/2 frame announces {} bytes, more than the {} allowed", header.length, max_payload));
  }
  return header;
}

Result<std::vector<Http2Setting>> parse_http2_settings(const Http2Frame& frame) {
  const auto& payload = frame.payload;
  if (frame.header.stream_id != 0) return make_error("HTTP/2 SETTINGS frame on a stream");
  if ((frame.header.flags & http2_flags::kAck) != 0 && !payload.empty())
    return wrong_length("SETTINGS ACK", payload.size());
  if (payload.size() % 6 != 0) return wrong_length("SETTINGS", payload.size());
  std::vector<Http2Setting> settings;
  for (std::size_t at = 0; at < payload.size(); at += 6) {
    settings.emplace_back(static_cast<std::uint16_t>(get_be(payload, at, 2)), get_be(payload, at + 2, 4));
  }
  return settings;
}

Result<std::uint32_t> parse_http2_window_update(const Http2Frame& frame) {
  if (frame.payload.size() != 4) return wrong_length("WINDOW_UPDATE", frame.payload.size());
  const std::uint32_t increment = get_be(frame.payload, 0, 4) & kStreamIdMask;
  if (increment == 0) return make_error("HTTP/2 WINDOW_UPDATE with an increment of 0");
  return increment;
}

Result<std::string_view> http2_data_content(const Http2Frame& frame) {
  std::string_view payload = frame.payload;
  if ((frame.header.flags & http2_flags::kPadded) == 0) return payload;
  if (payload.empty()) return wrong_length("padded DATA", 0);
  const auto padding = static_cast<std::uint8_t>(payload[0]);
  if (padding >= payload.size()) return make_error("HTTP/2 DATA padding longer than the frame");
  return payload.substr(1, payload.size() - 1 - padding);
}

Result<std::uint32_t> parse_http2_rst_stream(const Http2Frame& frame) {
  if (frame.payload.size() != 4) return wrong_length("RST_STREAM", frame.payload.size());
  return get_be(frame.payload, 0, 4);
}

Result<Http2GoAway> parse_http2_goaway(const Http2Frame& frame) {
  if (frame.payload.size() < 8) return wrong_length("GOAWAY", frame.payload.size());
  return Http2GoAway{get_be(frame.payload, 0, 4) & kStreamIdMask, get_be(frame.payload, 4, 4),
                     frame.payload.substr(8)};
}

void Http2FrameCutter::feed(std::string_view bytes) {
  if (failure_) return;
  buffer_.erase(0, start_);
  start_ = 0;
  buffer_.append(bytes);
}

Result<std::optional<Http2Frame>> Http2FrameCutter::next() {
  if (failure_) return make_error(*failure_);
  const std::string_view pending = std::string_view(buffer_).substr(start_);
  if (pending.size() < kHttp2FrameHeaderSize) return std::optional<Http2Frame>();
  auto header = parse_http2_frame_header(pending, max_payload_);
  if (!header.ok()) {
    failure_ = header.error();
    buffer_.clear();
    start_ = 0;
    return make_error(*failure_);
  }
  const std::size_t whole = kHttp2FrameHeaderSize + header.value().length;
  if (pending.size() < whole) return std::optional<Http2Frame>();
  Http2Frame frame{header.value(), std::string(pending.substr(kHttp2FrameHeaderSize, header.value().length))};
  start_ += whole;
  return std::optional<Http2Frame>(std::move(frame));
}

}  // namespace tessavo::ios::rsd
