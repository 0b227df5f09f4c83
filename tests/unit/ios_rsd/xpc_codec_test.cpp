#include "ios/rsd/xpc_codec.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/heap_meter.hpp"
#include "tests/unit/ios_rsd/hex.hpp"

namespace tessavo::ios::rsd {
namespace {

using tessavo::testing::from_hex;

struct EncodingCase {
  const char* name;
  XpcValue value;
  const char* hex;  // little-endian, padded to 4
};

// Layouts written out by hand from the wire format, so that a fault shared by the encoder and the
// decoder still shows.
TEST(XpcCodec, EncodesEachTypeWithItsLayoutAndDecodesItBack) {
  const EncodingCase cases[] = {
      {"null", XpcNull{}, "00100000"},
      {"true", true, "00200000 01000000"},
      {"false", false, "00200000 00000000"},
      {"int64 -2", std::int64_t{-2}, "00300000 feffffffffffffff"},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "00400000 ffffffffffffffff"},
      {"double 1.5", 1.5, "00500000 000000000000f83f"},
      {"date", XpcDate{1'000'000'000}, "00700000 00ca9a3b00000000"},
      {"data of 1 byte is padded", XpcData{"\x7f"}, "00800000 01000000 7f000000"},
      {"data of 4 bytes needs no padding", XpcData{"abcd"}, "00800000 04000000 61626364"},
      {"empty data", XpcData{}, "00800000 00000000"},
      {"string with NUL filling 4", std::string("abc"), "00900000 04000000 61626300"},
      {"string padded after NUL", std::string("abcd"), "00900000 05000000 61626364 00000000"},
      {"empty string", std::string(), "00900000 01000000 00000000"},
      {"uuid", XpcUuid{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
       "00a00000 00010203 04050607 08090a0b 0c0d0e0f"},
      {"empty array", XpcArray{}, "00e00000 04000000 00000000"},
      {"array", XpcArray{true, XpcNull{}}, "00e00000 10000000 02000000 00200000 01000000 00100000"},
      {"empty dictionary", XpcDictionary{}, "00f00000 04000000 00000000"},
      {"dictionary with a padded key", XpcDictionary{{"a", std::uint64_t{1}}},
       "00f00000 14000000 01000000 61000000 00400000 0100000000000000"},
      {"dictionary with a key filling 4", XpcDictionary{{"abc", true}},
       "00f00000 10000000 01000000 61626300 00200000 01000000"},
      {"file transfer", XpcFileTransfer{7, {{"s", std::uint64_t{9}}}},
       "00a00100 0700000000000000 00f00000 14000000 01000000 73000000 00400000 0900000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = from_hex(c.hex);
    EXPECT_EQ(encode_xpc_object(c.value), bytes);
    auto decoded = decode_xpc_object(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), c.value);
  }
}

TEST(XpcCodec, NestedValuesRoundTripInTheirOrder) {
  const XpcValue value = XpcDictionary{
      {"zeta", XpcArray{std::string("x"), XpcDictionary{{"inner", XpcData{std::string("\x00\x01\x02", 3)}}}}},
      {"alpha", XpcDictionary{{"b", std::int64_t{-7}}, {"a", XpcDate{-5}}}},
      {"", XpcNull{}},
      {"uuid", XpcUuid{}},
  };
  auto decoded = decode_xpc_object(encode_xpc_object(value));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), value);
  EXPECT_EQ(decoded.value().get<XpcDictionary>()->front().key, "zeta");
}

TEST(XpcCodec, MessagesCarryFlagsIdAndAnOptionalBody) {
  const XpcMessage with_body{xpc_flags::kAlwaysSet | xpc_flags::kDataPresent, 5,
                             XpcValue(XpcDictionary{{"k", std::string("v")}})};
  const std::string bytes = encode_xpc_message(with_body);
  // Wrapper, then payload magic and version, then the dictionary (28 bytes).
  EXPECT_EQ(bytes.substr(0, 32),
            from_hex("920bb029 01010000 2400000000000000 0500000000000000 42371342 05000000"));
  ASSERT_EQ(bytes.size(), 24u + 8u + 28u);
  auto size = xpc_message_size(bytes);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(size.value(), std::optional<std::size_t>(bytes.size()));
  auto decoded = decode_xpc_message(bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value().flags, with_body.flags);
  EXPECT_EQ(decoded.value().message_id, 5u);
  EXPECT_EQ(decoded.value().body, with_body.body);

  const std::string empty = encode_xpc_message({0x201, 0, std::nullopt});
  EXPECT_EQ(empty, from_hex("920bb029 01020000 0000000000000000 0000000000000000"));
  auto decoded_empty = decode_xpc_message(empty);
  ASSERT_TRUE(decoded_empty.ok()) << decoded_empty.error();
  EXPECT_EQ(decoded_empty.value().flags, 0x201u);
  EXPECT_FALSE(decoded_empty.value().body.has_value());
}

TEST(XpcCodec, MessageSizeWaitsForTheWholeWrapperAndChecksMagicAndCap) {
  const std::string message = encode_xpc_message({1, 0, XpcValue(XpcDictionary{})});
  auto partial = xpc_message_size(message.substr(0, 23));
  ASSERT_TRUE(partial.ok());
  EXPECT_FALSE(partial.value().has_value());

  std::string wrong_magic = message;
  wrong_magic[0] = 0;
  EXPECT_FALSE(xpc_message_size(wrong_magic).ok());

  auto over_cap = xpc_message_size(message, 8);
  ASSERT_FALSE(over_cap.ok());
  EXPECT_NE(over_cap.error().find("more than the 8 allowed"), std::string::npos) << over_cap.error();
}

struct RefusedCase {
  const char* name;
  std::string bytes;
  const char* error_part;
};

std::string nested_arrays(int depth) {
  XpcValue value = XpcArray{};
  for (int k = 0; k < depth; ++k) value = XpcArray{value};
  return encode_xpc_object(value);
}

TEST(XpcCodec, RefusesObjectsThatDoNotHoldTogether) {
  const RefusedCase cases[] = {
      {"no type", from_hex("0010"), "truncated"},
      {"unknown type", from_hex("00600000"), "unknown XPC type 0x00006000"},
      {"bool without value", from_hex("00200000"), "truncated"},
      {"uint64 cut short", from_hex("00400000 01000000"), "truncated"},
      {"string longer than the bytes", from_hex("00900000 08000000 61626300"), "truncated"},
      {"string without its padding", from_hex("00900000 05000000 6162636400"), "truncated"},
      {"string without NUL", from_hex("00900000 04000000 61626364"), "without NUL"},
      {"data past the end", from_hex("00800000 ffffffff 00"), "truncated"},
      {"uuid cut short", from_hex("00a00000 00010203"), "truncated"},
      {"dictionary length past the end", from_hex("00f00000 40000000 01000000"), "only 4 are left"},
      {"dictionary count too large for its bytes", from_hex("00f00000 0c000000 ffffff0f 61000000 00100000"),
       "entries"},
      {"dictionary key without NUL", from_hex("00f00000 0c000000 01000000 61626364 65666768"),
       "key without NUL"},
      {"dictionary value missing", from_hex("00f00000 0c000000 01000000 61000000 00000000"),
       "unknown XPC type"},
      {"array count past its bytes", from_hex("00e00000 08000000 02000000 00100000"), "entries"},
      {"array entry cut by its length", from_hex("00e00000 08000000 01000000 00200000 01000000"),
       "truncated"},
      {"file transfer without dictionary", from_hex("00a00100 0100000000000000 00100000"),
       "without a dictionary"},
      {"nesting too deep", nested_arrays(kMaxXpcDepth + 1), "nest too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_xpc_object(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.error_part), std::string::npos) << decoded.error();
  }
  EXPECT_TRUE(decode_xpc_object(nested_arrays(kMaxXpcDepth - 1)).ok());
}

TEST(XpcCodec, RefusesMessagesWithWrongHeadersOrSizes) {
  const std::string good = encode_xpc_message({1, 0, XpcValue(true)});
  std::string wrong_payload_magic = good;
  wrong_payload_magic[24] = 0;
  std::string wrong_version = good;
  wrong_version[28] = 4;
  std::string body_too_short = from_hex("920bb029 01000000 0400000000000000 0000000000000000 42371342");
  const RefusedCase cases[] = {
      {"payload magic", wrong_payload_magic, "payload magic"},
      {"payload version", wrong_version, "version 4"},
      {"body shorter than the payload header", body_too_short, "truncated"},
      {"trailing bytes after the message", good + "x", "does not match"},
      {"message cut short", good.substr(0, good.size() - 1), "does not match"},
      {"wrapper only half there", good.substr(0, 10), "does not match"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_xpc_message(c.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(c.error_part), std::string::npos) << decoded.error();
  }
}

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// An object of `size` bytes: containers of `type` nested as deep as allowed, each claiming as many
// entries as its bytes could hold at the least, its first entry the next container. The innermost
// entry is not an object, so the whole fails, after every level made its claim.
std::string claims_on_the_same_bytes(std::uint32_t type, std::size_t size) {
  const std::size_t smallest_entry = type == xpc_type::kArray ? 4 : 8;
  std::string out;
  for (int level = 0; level < kMaxXpcDepth; ++level) {
    append_u32(out, type);
    const std::size_t length = size - out.size() - 4;
    append_u32(out, static_cast<std::uint32_t>(length));
    append_u32(out, static_cast<std::uint32_t>((length - 4) / smallest_entry));
    if (type == xpc_type::kDictionary) append_u32(out, 0);  // an empty key, padded
  }
  out.resize(size, '\0');
  return out;
}

// An array of nulls of `size` bytes: as many real entries as the bytes hold.
std::string array_of_nulls(std::size_t size) {
  std::string out;
  append_u32(out, xpc_type::kArray);
  append_u32(out, static_cast<std::uint32_t>(size - 8));
  append_u32(out, static_cast<std::uint32_t>((size - 12) / 4));
  while (out.size() < size) append_u32(out, xpc_type::kNull);
  return out;
}

std::string message_with_object(const std::string& object) {
  std::string out;
  append_u32(out, kXpcWrapperMagic);
  append_u32(out, xpc_flags::kAlwaysSet);
  append_u32(out, static_cast<std::uint32_t>(object.size() + 8));
  append_u32(out, 0);
  out.append(8, '\0');  // message id
  append_u32(out, kXpcPayloadMagic);
  append_u32(out, kXpcPayloadVersion);
  return out + object;
}

// Counts are the peer's claims and every nested container claims entries on the same bytes: what a
// message costs to read stays within a fixed multiple of its size, however the claims are made.
TEST(XpcCodec, ReadingCostsAtMostAFixedMultipleOfTheMessage) {
  constexpr std::size_t kObject = 256 * 1024;
  constexpr std::size_t kBytesPerByte = 32;
  constexpr std::size_t kFixed = 64 * 1024;
  struct Case {
    const char* name;
    std::string object;
    bool decodes;
  };
  const Case cases[] = {
      {"arrays each claiming all their bytes", claims_on_the_same_bytes(xpc_type::kArray, kObject), false},
      {"dictionaries each claiming all their bytes", claims_on_the_same_bytes(xpc_type::kDictionary, kObject),
       false},
      {"an array really holding that many entries", array_of_nulls(kObject), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = message_with_object(c.object);
    tessavo::testing::HeapMeter meter;
    auto decoded = decode_xpc_message(message);
    EXPECT_EQ(decoded.ok(), c.decodes) << (decoded.ok() ? "" : decoded.error());
    EXPECT_LE(meter.peak(), kBytesPerByte * message.size() + kFixed);
  }
}

TEST(XpcValue, MemberLookupAndUuidText) {
  const XpcValue dictionary = XpcDictionary{{"a", true}, {"b", std::string("x")}};
  ASSERT_NE(xpc_member(dictionary, "b"), nullptr);
  EXPECT_EQ(*xpc_member(dictionary, "b")->get<std::string>(), "x");
  EXPECT_EQ(xpc_member(dictionary, "c"), nullptr);
  EXPECT_EQ(xpc_member(XpcValue(true), "a"), nullptr);
  EXPECT_EQ(xpc_uuid_text(XpcUuid{{0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xaa, 0xff}}),
            "deadbeef-0001-0203-0405-06070809aaff");
}

}  // namespace
}  // namespace tessavo::ios::rsd
