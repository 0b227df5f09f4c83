#include "tests/fakes/ios_device/frame_codec.hpp"

#include <arpa/inet.h>

namespace tessavo::fakes {
namespace {

void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_le32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

}  // namespace

std::string encode_mux_header(const MuxHeader& header) {
  std::string out;
  put_le32(out, header.length);
  put_le32(out, header.version);
  put_le32(out, header.message);
  put_le32(out, header.tag);
  return out;
}

MuxHeader decode_mux_header(std::string_view bytes) {
  return MuxHeader{get_le32(bytes, 0), get_le32(bytes, 4), get_le32(bytes, 8), get_le32(bytes, 12)};
}

std::string encode_mux_message(std::uint32_t tag, std::string_view plist) {
  MuxHeader header{static_cast<std::uint32_t>(kMuxHeaderSize + plist.size()), kMuxVersion, kMuxPlistMessage,
                   tag};
  return encode_mux_header(header).append(plist);
}

std::string encode_be32(std::uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
  return out;
}

std::uint32_t decode_be32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::string encode_length_frame(std::string_view plist) {
  return encode_be32(static_cast<std::uint32_t>(plist.size())).append(plist);
}

std::optional<std::string> encode_sockaddr(const std::string& address, std::uint16_t port) {
  unsigned char ip[16];
  bool v4 = inet_pton(AF_INET, address.c_str(), ip) == 1;
  if (!v4 && inet_pton(AF_INET6, address.c_str(), ip) != 1) return std::nullopt;
  std::string out(v4 ? 16 : 28, '\0');
  out[0] = static_cast<char>(out.size());
  out[1] = static_cast<char>(v4 ? 0x02 : 0x1E);
  out[2] = static_cast<char>(port >> 8);
  out[3] = static_cast<char>(port & 0xFF);
  out.replace(v4 ? 4 : 8, v4 ? 4 : 16, reinterpret_cast<const char*>(ip), v4 ? 4 : 16);
  return out;
}

}  // namespace tessavo::fakes
