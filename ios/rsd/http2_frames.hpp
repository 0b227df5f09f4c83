#pragma once
// The few HTTP/2 frames the device's RemoteXPC endpoints use, written and read without a general
// HTTP/2 library: those peers send DATA on streams whose HEADERS carried nothing and do no header
// compression at all, which a conforming library refuses.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace tessavo::ios::rsd {

inline constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
inline constexpr std::size_t kHttp2FrameHeaderSize = 9;
// Our receive window is 1 MiB, so no single frame the peer may send is larger.
inline constexpr std::uint32_t kMaxHttp2FramePayload = 1u << 20;

enum class Http2Type : std::uint8_t {
  Data = 0x0,
  Headers = 0x1,
  Priority = 0x2,
  RstStream = 0x3,
  Settings = 0x4,
  PushPromise = 0x5,
  Ping = 0x6,
  GoAway = 0x7,
  WindowUpdate = 0x8,
  Continuation = 0x9,
};

namespace http2_flags {
inline constexpr std::uint8_t kEndStream = 0x1;
inline constexpr std::uint8_t kAck = 0x1;
inline constexpr std::uint8_t kEndHeaders = 0x4;
inline constexpr std::uint8_t kPadded = 0x8;
inline constexpr std::uint8_t kPriority = 0x20;
}  // namespace http2_flags

namespace http2_setting {
inline constexpr std::uint16_t kMaxConcurrentStreams = 0x3;
inline constexpr std::uint16_t kInitialWindowSize = 0x4;
inline constexpr std::uint16_t kMaxFrameSize = 0x5;
}  // namespace http2_setting

struct Http2FrameHeader {
  std::uint32_t length = 0;
  std::uint8_t type = 0;  // a Http2Type, or a type this code does not know
  std::uint8_t flags = 0;
  std::uint32_t stream_id = 0;
  bool operator==(const Http2FrameHeader&) const = default;
};

struct Http2Frame {
  Http2FrameHeader header;
  std::string payload;
};

using Http2Setting = std::pair<std::uint16_t, std::uint32_t>;

struct Http2GoAway {
  std::uint32_t last_stream_id = 0;
  std::uint32_t error_code = 0;
  std::string debug_data;
};

std::string http2_frame(Http2Type type, std::uint8_t flags, std::uint32_t stream_id,
                        std::string_view payload);
std::string http2_settings(const std::vector<Http2Setting>& settings);
std::string http2_settings_ack();
std::string http2_window_update(std::uint32_t stream_id, std::uint32_t increment);
// HEADERS with an empty header block, which is all these peers expect to open a stream.
std::string http2_empty_headers(std::uint32_t stream_id);
std::string http2_data(std::uint32_t stream_id, std::string_view bytes, bool end_stream = false);
std::string http2_rst_stream(std::uint32_t stream_id, std::uint32_t error_code);
std::string http2_goaway(std::uint32_t last_stream_id, std::uint32_t error_code,
                         std::string_view debug_data = {});
std::string http2_ping(bool ack, std::string_view opaque8);

// The 9-byte header at the start of `bytes`; refuses a payload longer than `max_payload`.
Result<Http2FrameHeader> parse_http2_frame_header(std::string_view bytes,
                                                  std::uint32_t max_payload = kMaxHttp2FramePayload);

// Payload readers; each checks the length its frame type requires.
Result<std::vector<Http2Setting>> parse_http2_settings(const Http2Frame& frame);
Result<std::uint32_t> parse_http2_window_update(const Http2Frame& frame);
// The data of a DATA frame, its padding removed.
Result<std::string_view> http2_data_content(const Http2Frame& frame);
Result<std::uint32_t> parse_http2_rst_stream(const Http2Frame& frame);
Result<Http2GoAway> parse_http2_goaway(const Http2Frame& frame);

// Cuts frames from a byte stream that arrives in pieces of any size; a partial frame waits for
// the rest. After an error the cutter stays failed: the stream is out of step and cannot be resumed.
class Http2FrameCutter {
 public:
  explicit Http2FrameCutter(std::uint32_t max_payload = kMaxHttp2FramePayload) : max_payload_(max_payload) {}
  void feed(std::string_view bytes);
  // The next whole frame, none while it is incomplete.
  Result<std::optional<Http2Frame>> next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::uint32_t max_payload_;
  std::string buffer_;
  std::size_t start_ = 0;  // frames before it were handed out; dropped on the next feed
  std::optional<std::string> failure_;
};

}  // namespace tessavo::ios::rsd
