// IPv6/TCP packets and the tunnel stream cutter, checked against a packet the Linux kernel sent.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ios/usertcp/checksum.hpp"
#include "ios/usertcp/packet_cutter.hpp"
#include "ios/usertcp/tcp_packet.hpp"

namespace tessavo::ios::usertcp {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A SYN from the kernel of fd00::1 to fd00::2:62078, read from a TUN device: MSS, SACK-permitted,
// timestamps, NOP and window-scale options.
const Bytes kKernelSyn = from_hex(
    "600dc11a00280640fd000000000000000000000000000001fd000000000000000000000000000002a65af27ed809c303000000"
    "00a002fd20c47e0000020405a00402080a6a15ee70000000000103030a");

// Data from the kernel's side of an established connection: "hello", an odd length, so the last
// byte of the checksum sum is padded.
const Bytes kKernelData = from_hex(
    "6002e2db00190640fd000000000000000000000000000001fd00000000000000000000000000000213889c4025f59f9b000000"
    "655018fd20ff11000068656c6c6f");

Ipv6Address address(std::uint8_t last) {
  Ipv6Address result{0xfd};
  result[15] = last;
  return result;
}

TEST(TcpPacket, ReadsAKernelSynWithItsOptions) {
  auto parsed = parse_tcp_packet(kKernelSyn);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const TcpPacket& packet = parsed.value();
  EXPECT_EQ(packet.source, address(1));
  EXPECT_EQ(packet.destination, address(2));
  const TcpSegment& segment = packet.segment;
  EXPECT_EQ(segment.source_port, 0xa65a);
  EXPECT_EQ(segment.destination_port, 62078);
  EXPECT_EQ(segment.seq, 0xd809c303u);
  EXPECT_EQ(segment.flags, tcp_flag::kSyn);
  EXPECT_EQ(segment.window, 64800);
  EXPECT_EQ(segment.mss, 1440);
  EXPECT_TRUE(segment.payload.empty());
  EXPECT_EQ(segment.sequence_length(), 1u);
}

TEST(TcpPacket, ReadsKernelDataOfOddLength) {
  auto parsed = parse_tcp_packet(kKernelData);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const TcpSegment& segment = parsed.value().segment;
  EXPECT_EQ(segment.source_port, 5000);
  EXPECT_EQ(segment.destination_port, 40000);
  EXPECT_EQ(segment.seq, 0x25f59f9bu);
  EXPECT_EQ(segment.ack, 101u);
  EXPECT_EQ(segment.flags, tcp_flag::kAck | tcp_flag::kPsh);
  EXPECT_FALSE(segment.mss);
  EXPECT_EQ(std::string(segment.payload.begin(), segment.payload.end()), "hello");
  EXPECT_EQ(segment.sequence_length(), 5u);
}

TEST(TcpPacket, AnyChangedSegmentByteFailsTheChecksum) {
  for (const Bytes* known : {&kKernelSyn, &kKernelData}) {
    for (std::size_t at = kIpv6HeaderSize; at < known->size(); ++at) {
      Bytes changed = *known;
      changed[at] ^= 0x01;
      auto parsed = parse_tcp_packet(changed);
      ASSERT_FALSE(parsed.ok()) << "byte " << at;
      EXPECT_EQ(parsed.error(), "TCP checksum mismatch") << "byte " << at;
    }
  }
  // The addresses are covered through the pseudo-header.
  Bytes other_source = kKernelSyn;
  other_source[23] = 3;
  EXPECT_FALSE(parse_tcp_packet(other_source).ok());
}

TEST(TcpPacket, BuiltPacketsReadBackUnchanged) {
  const std::string odd_payload = "hello";
  struct Case {
    std::uint8_t flags;
    std::optional<std::uint16_t> mss;
    std::string payload;
  };
  for (const Case& c :
       {Case{tcp_flag::kSyn, 15940, ""}, Case{tcp_flag::kAck | tcp_flag::kPsh, {}, odd_payload},
        Case{tcp_flag::kFin | tcp_flag::kAck, {}, std::string(1000, 'x')}, Case{tcp_flag::kRst, {}, ""}}) {
    TcpSegment segment;
    segment.source_port = 50000;
    segment.destination_port = 80;
    segment.seq = 0xfffffff0u;
    segment.ack = 7;
    segment.flags = c.flags;
    segment.window = 0xffff;
    segment.mss = c.mss;
    segment.payload = std::span(reinterpret_cast<const std::uint8_t*>(c.payload.data()), c.payload.size());
    const Bytes packet = build_tcp_packet(address(2), address(1), segment);
    EXPECT_EQ(packet.size(), kIpv6HeaderSize + kTcpHeaderSize + (c.mss ? 4 : 0) + c.payload.size());
    auto parsed = parse_tcp_packet(packet);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    const TcpSegment& back = parsed.value().segment;
    EXPECT_EQ(back.source_port, 50000);
    EXPECT_EQ(back.destination_port, 80);
    EXPECT_EQ(back.seq, 0xfffffff0u);
    EXPECT_EQ(back.ack, 7u);
    EXPECT_EQ(back.flags, c.flags);
    EXPECT_EQ(back.window, 0xffff);
    EXPECT_EQ(back.mss, c.mss);
    EXPECT_EQ(std::string(back.payload.begin(), back.payload.end()), c.payload);
  }
}

// A valid packet with the MSS option and a payload, to be spoiled one way at a time.
Bytes sample_packet() {
  const std::string payload = "hello";
  TcpSegment segment;
  segment.source_port = 1;
  segment.destination_port = 2;
  segment.flags = tcp_flag::kAck;
  segment.mss = 1400;
  segment.payload = std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  return build_tcp_packet(address(1), address(2), segment);
}

// Recomputes the checksum so a mutation is judged on its own, not on the checksum it broke.
void refresh_checksum(Bytes& packet) {
  packet[kIpv6HeaderSize + 16] = packet[kIpv6HeaderSize + 17] = 0;
  const std::uint16_t sum = tcp_checksum(address(1), address(2), std::span(packet).subspan(kIpv6HeaderSize));
  packet[kIpv6HeaderSize + 16] = static_cast<std::uint8_t>(sum >> 8);
  packet[kIpv6HeaderSize + 17] = static_cast<std::uint8_t>(sum);
}

void set_ip_payload_length(Bytes& packet, std::size_t length) {
  packet[4] = static_cast<std::uint8_t>(length >> 8);
  packet[5] = static_cast<std::uint8_t>(length);
}

TEST(TcpPacket, MalformedPacketsAreRefusedWithTheirReason) {
  constexpr std::size_t kTcp = kIpv6HeaderSize;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"shorter than an IPv6 header", [](Bytes& p) { p.resize(39); }, "shorter than an IPv6 header"},
      {"IPv4", [](Bytes& p) { p[0] = 0x45; }, "IP version 4 is not 6"},
      {"payload length too long", [](Bytes& p) { set_ip_payload_length(p, p.size() - kIpv6HeaderSize + 1); },
       "does not match"},
      {"trailing bytes", [](Bytes& p) { p.push_back(0); }, "does not match"},
      {"UDP", [](Bytes& p) { p[6] = 17; }, "next header 17 is not TCP"},
      {"hop-by-hop header", [](Bytes& p) { p[6] = 0; }, "next header 0 is not TCP"},
      {"TCP shorter than its header",
       [](Bytes& p) {
         p.resize(kTcp + 10);
         set_ip_payload_length(p, 10);
       },
       "shorter than its header"},
      {"data offset below 5",
       [](Bytes& p) {
         p[kTcp + 12] = 4 << 4;
         refresh_checksum(p);
       },
       "data offset 16 does not fit"},
      {"data offset past the segment",
       [](Bytes& p) {
         p[kTcp + 12] = 15 << 4;
         refresh_checksum(p);
       },
       "data offset 60 does not fit"},
      {"checksum", [](Bytes& p) { p.back() ^= 0x20; }, "TCP checksum mismatch"},
      {"option length 1",
       [](Bytes& p) {
         p[kTcp + 21] = 1;
         refresh_checksum(p);
       },
       "TCP option 2 has a bad length 1"},
      {"option past the header",
       [](Bytes& p) {
         p[kTcp + 20] = 8;
         p[kTcp + 21] = 10;
         refresh_checksum(p);
       },
       "TCP option 8 has a bad length 10"},
      {"MSS of the wrong length",
       [](Bytes& p) {
         p[kTcp + 21] = 3;
         p[kTcp + 23] = 1;  // a NOP after the short option
         refresh_checksum(p);
       },
       "TCP MSS option has length 3"},
      {"option without a length",
       [](Bytes& p) {
         p[kTcp + 20] = 1;
         p[kTcp + 21] = 1;
         p[kTcp + 22] = 1;
         p[kTcp + 23] = 9;
         refresh_checksum(p);
       },
       "TCP option 9 has no length"},
  };
  ASSERT_TRUE(parse_tcp_packet(sample_packet()).ok());
  for (const Case& c : cases) {
    Bytes packet = sample_packet();
    c.spoil(packet);
    auto parsed = parse_tcp_packet(packet);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_NE(parsed.error().find(c.reason), std::string::npos) << c.name << ": " << parsed.error();
  }
}

TEST(TcpPacket, OptionsEndAtEndOfList) {
  Bytes packet = sample_packet();
  // END first: the MSS behind it is not read.
  packet[kIpv6HeaderSize + 20] = 0;
  refresh_checksum(packet);
  auto parsed = parse_tcp_packet(packet);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_FALSE(parsed.value().segment.mss.has_value());
}

Bytes packet_of_size(std::size_t size) {
  Bytes packet(size, 0);
  packet[0] = 0x60;
  set_ip_payload_length(packet, size - kIpv6HeaderSize);
  packet[7] = static_cast<std::uint8_t>(size);  // tells packets apart
  return packet;
}

TEST(PacketCutter, CutsPacketsHoweverTheStreamIsSplit) {
  const Bytes first = packet_of_size(60);
  const Bytes second = packet_of_size(1500);
  Bytes stream = first;
  stream.insert(stream.end(), second.begin(), second.end());
  for (std::size_t chunk :
       {std::size_t{1}, std::size_t{7}, std::size_t{40}, std::size_t{61}, stream.size()}) {
    PacketCutter cutter(1500);
    std::vector<Bytes> packets;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      cutter.feed(std::span(stream).subspan(at, std::min(chunk, stream.size() - at)));
      for (int i = 0; i < 3; ++i) {
        auto next = cutter.next();
        ASSERT_TRUE(next.ok()) << next.error();
        if (!next.value()) break;
        packets.push_back(*next.value());
      }
    }
    ASSERT_EQ(packets.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(packets[0], first);
    EXPECT_EQ(packets[1], second);
  }
}

TEST(PacketCutter, StopsForGoodOnAStreamThatIsNotIpv6) {
  struct Case {
    std::size_t mtu;
    Bytes stream;
    const char* error;  // empty: one packet comes out
  };
  const std::vector<Case> cases = {
      {1500, {0x45, 0x00}, "IP version 4, not 6"},
      {1500, packet_of_size(1501), "1501 bytes exceeds the limit of 1500"},
      {1500, packet_of_size(1500), ""},
      {100, packet_of_size(1280), ""},  // the IPv6 minimum MTU always fits
      {100, packet_of_size(1281), "exceeds the limit of 1280"},
      {16000, packet_of_size(16000), ""},
      {0xffff, packet_of_size(40 + 0xffff), "exceeds the limit of 65535"},
  };
  for (const Case& c : cases) {
    PacketCutter cutter(c.mtu);
    cutter.feed(c.stream);
    auto next = cutter.next();
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(next.ok()) << next.error();
      ASSERT_TRUE(next.value().has_value());
      EXPECT_EQ(*next.value(), c.stream);
      continue;
    }
    ASSERT_FALSE(next.ok()) << c.mtu;
    EXPECT_NE(next.error().find(c.error), std::string::npos) << next.error();
    // A later valid packet does not bring the stream back.
    cutter.feed(packet_of_size(60));
    EXPECT_FALSE(cutter.next().ok());
  }
}

}  // namespace
}  // namespace tessavo::ios::usertcp
