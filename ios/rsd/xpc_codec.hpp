#pragma once
// RemoteXPC messages as they travel in the DATA frames of the device's HTTP/2 connections: a
// 24-byte little-endian wrapper (magic, flags, body length, message id) and, when the body is not
// empty, a payload header (magic, version 5) followed by one typed object. Every object is 4-byte
// aligned. Every length and count is checked against what is left before anything is allocated.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ios/rsd/xpc_value.hpp"

namespace tessavo::ios::rsd {

inline constexpr std::uint32_t kXpcWrapperMagic = 0x29b00b92;
inline constexpr std::uint32_t kXpcPayloadMagic = 0x42133742;
inline constexpr std::uint32_t kXpcPayloadVersion = 5;
inline constexpr std::size_t kXpcWrapperSize = 24;
// The device's replies nest a few levels (services, their properties, feature lists).
inline constexpr int kMaxXpcDepth = 32;
// Discovery replies are tens of KiB; far more than that is a broken or hostile peer.
inline constexpr std::uint64_t kMaxXpcBody = 16u << 20;

namespace xpc_flags {
inline constexpr std::uint32_t kAlwaysSet = 0x00000001;
inline constexpr std::uint32_t kPing = 0x00000002;
inline constexpr std::uint32_t kDataPresent = 0x00000100;
inline constexpr std::uint32_t kWantingReply = 0x00010000;
inline constexpr std::uint32_t kReply = 0x00020000;
inline constexpr std::uint32_t kFileTxStreamRequest = 0x00100000;
inline constexpr std::uint32_t kFileTxStreamResponse = 0x00200000;
inline constexpr std::uint32_t kInitHandshake = 0x00400000;
}  // namespace xpc_flags

namespace xpc_type {
inline constexpr std::uint32_t kNull = 0x1000;
inline constexpr std::uint32_t kBool = 0x2000;
inline constexpr std::uint32_t kInt64 = 0x3000;
inline constexpr std::uint32_t kUint64 = 0x4000;
inline constexpr std::uint32_t kDouble = 0x5000;
inline constexpr std::uint32_t kDate = 0x7000;
inline constexpr std::uint32_t kData = 0x8000;
inline constexpr std::uint32_t kString = 0x9000;
inline constexpr std::uint32_t kUuid = 0xa000;
inline constexpr std::uint32_t kArray = 0xe000;
inline constexpr std::uint32_t kDictionary = 0xf000;
inline constexpr std::uint32_t kFileTransfer = 0x1a000;
}  // namespace xpc_type

struct XpcMessage {
  std::uint32_t flags = xpc_flags::kAlwaysSet;
  std::uint64_t message_id = 0;
  // None: a wrapper without a body (body length 0).
  std::optional<XpcValue> body;
};

// One typed object, without the payload header.
std::string encode_xpc_object(const XpcValue& value);
// The whole message: wrapper, and the payload header and object when there is a body.
std::string encode_xpc_message(const XpcMessage& message);

// The typed object at the start of `bytes`; bytes after it are left alone, as the device's own readers do.
Result<XpcValue> decode_xpc_object(std::string_view bytes, int max_depth = kMaxXpcDepth);
// The size of the message that starts `bytes`, once its wrapper is complete: none while fewer than
// 24 bytes are there. Fails on a wrong magic or a body longer than `max_body`.
Result<std::optional<std::size_t>> xpc_message_size(std::string_view bytes,
                                                    std::uint64_t max_body = kMaxXpcBody);
// One whole message; `bytes` must hold exactly one.
Result<XpcMessage> decode_xpc_message(std::string_view bytes, std::uint64_t max_body = kMaxXpcBody);

}  // namespace tessavo::ios::rsd
