// The binary XML decoder on documents written by the test: both string pool encodings, names known
// only by resource id, namespaces, typed values, text, and every kind of refusal.
#include "android/apk/binary_xml.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "android/apk/manifest_xml_writer.hpp"
#include "android/apk/typed_value.hpp"
#include "tests/unit/apk/binary_xml_builder.hpp"

namespace tessavo::android::apk {
namespace {

using testing::Attr;
using testing::BinaryXmlBuilder;
using testing::chunk;
using testing::kNone;
using testing::put16;
using testing::put32;

constexpr const char* kAndroid = "http://schemas.android.com/apk/res/android";

// The document as the manifest command writes it, or "Kind: detail".
std::string decoded(const std::string& bytes, const BinaryXmlLimits& limits = {}) {
  auto result = decode_binary_xml(bytes, limits);
  if (const auto* error = std::get_if<BinaryXmlError>(&result)) return debug_text(*error);
  std::string text;
  if (const auto& root = std::get<ManifestDocument>(result).root) write_manifest_xml(*root, text, 0);
  return text;
}

// decoded() on a thread of its own, or nothing when it is still at work after `limit`: a decoder
// gone quadratic then fails the test instead of holding it for minutes (the thread runs on, detached,
// with its own copy of the bytes).
std::optional<std::string> decoded_within(std::string bytes, std::chrono::seconds limit) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto text = answer->get_future();
  std::thread([bytes = std::move(bytes), answer] { answer->set_value(decoded(bytes)); }).detach();
  if (text.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return text.get();
}

BinaryXmlErrorKind kind_of(const std::string& bytes, const BinaryXmlLimits& limits = {}) {
  auto result = decode_binary_xml(bytes, limits);
  EXPECT_TRUE(std::holds_alternative<BinaryXmlError>(result)) << decoded(bytes, limits);
  const auto* error = std::get_if<BinaryXmlError>(&result);
  return error ? error->kind : BinaryXmlErrorKind::NotBinaryXml;
}

Attr string_attr(std::uint32_t ns, std::uint32_t name, std::uint32_t value) {
  return Attr{ns, name, value, 0x03, value};
}

// A small manifest: the android namespace, strings with non-ASCII text, an integer, a child.
std::string small_manifest(bool utf8, const std::string& long_value) {
  BinaryXmlBuilder xml(utf8);
  const auto android = xml.str(kAndroid);
  xml.start_namespace("android", kAndroid);
  xml.start_element("manifest",
                    {string_attr(kNone, xml.str("package"), xml.str("com.example.app")),
                     Attr{android, xml.str("versionCode"), kNone, 0x10, 42},
                     string_attr(android, xml.str("versionName"), xml.str("1.0 \u00e9\u2713\U0001F600"))});
  xml.start_element("application", {string_attr(android, xml.str("label"), xml.str(long_value))});
  xml.end_element("application");
  xml.end_element("manifest");
  xml.end_namespace("android", kAndroid);
  return xml.build();
}

TEST(BinaryXml, Utf8AndUtf16PoolsDecodeAlike) {
  // Past 0x7F bytes a UTF-8 length takes two bytes; past 0x7FFF units a UTF-16 length takes two units.
  for (std::size_t long_length : {std::size_t{5}, std::size_t{200}, std::size_t{0x8001}}) {
    const std::string long_value(long_length, 'v');
    const std::string expected =
        "<manifest package=\"com.example.app\" android:versionCode=\"42\" "
        "android:versionName=\"1.0 \u00e9\u2713\U0001F600\">\n"
        "  <application android:label=\"" +
        long_value + "\"/>\n</manifest>\n";
    for (bool utf8 : {false, true}) {
      if (utf8 && long_length > 0x7FFF) continue;  // beyond what a UTF-8 pool length can hold
      SCOPED_TRACE(::testing::Message() << (utf8 ? "UTF-8" : "UTF-16") << ", " << long_length);
      EXPECT_EQ(decoded(small_manifest(utf8, long_value)), expected);
    }
  }
}

TEST(BinaryXml, DamagedTextBecomesReplacementCharacters) {
  BinaryXmlBuilder utf8(true);
  utf8.start_element("m", {string_attr(kNone, utf8.str("a"), utf8.str("x\xff"))});
  utf8.end_element("m");
  EXPECT_EQ(decoded(utf8.build()), "<m a=\"x\uFFFD\"/>\n");

  BinaryXmlBuilder utf16(false);
  // A lone high surrogate: the builder writes code points, so it goes in through a raw pool string.
  utf16.start_element("m", {string_attr(kNone, utf16.str("a"), utf16.str("\xed\xa0\x80y"))});
  utf16.end_element("m");
  EXPECT_EQ(decoded(utf16.build()), "<m a=\"\uFFFDy\"/>\n");
}

TEST(BinaryXml, NamesLeftEmptyComeFromTheResourceMap) {
  BinaryXmlBuilder xml;
  // The map covers the first strings: three empty names, one of an unknown id.
  const auto name = xml.add("");
  const auto version = xml.add("");
  const auto unknown = xml.add("");
  const auto label = xml.add("label");  // a pool name wins over the map's
  xml.resource_map({0x01010003, 0x0101021b, 0x01019999, 0x01010003});
  const auto android = xml.str(kAndroid);
  xml.start_element("activity",
                    {string_attr(android, name, xml.str(".Main")), Attr{android, version, kNone, 0x10, 7},
                     Attr{android, unknown, kNone, 0x12, 1}, string_attr(android, label, xml.str("Home"))});
  xml.end_element("activity");
  EXPECT_EQ(decoded(xml.build()),
            "<activity android:name=\".Main\" android:versionCode=\"7\" android:0x01019999=\"true\" "
            "android:label=\"Home\"/>\n");
}

TEST(BinaryXml, NamespacePrefixes) {
  BinaryXmlBuilder xml;
  const std::string tools = "http://schemas.android.com/tools";
  xml.start_namespace("a", kAndroid);  // an obfuscated prefix: still "android:"
  xml.start_namespace("tools", tools);
  xml.start_element("manifest", {string_attr(xml.str(kAndroid), xml.str("name"), xml.str("n")),
                                 string_attr(xml.str(tools), xml.str("ignore"), xml.str("All")),
                                 string_attr(xml.str("urn:undeclared"), xml.str("plain"), xml.str("p"))});
  xml.end_element("manifest");
  EXPECT_EQ(decoded(xml.build()), "<manifest android:name=\"n\" tools:ignore=\"All\" plain=\"p\"/>\n");
}

TEST(BinaryXml, InnermostOpenDeclarationNamesTheNamespace) {
  BinaryXmlBuilder xml;
  const std::string urn = "urn:x";
  const auto first = xml.str(urn);  // the declarations name this one
  const auto again = xml.add(urn);  // the same URI at a second pool index
  const auto name = xml.str("n");
  xml.start_namespace("outer", urn);
  xml.start_element("m", {string_attr(first, name, xml.str("1"))});
  xml.start_namespace("inner", urn);
  xml.start_element("c", {string_attr(again, name, xml.str("2"))});
  xml.end_element("c");
  xml.end_namespace("inner", urn);
  xml.start_element("d", {string_attr(again, name, xml.str("3"))});
  xml.end_element("d");
  xml.start_namespace("", urn);  // declared without a prefix
  xml.start_element("e", {string_attr(again, name, xml.str("4"))});
  xml.end_element("e");
  xml.end_namespace("", urn);
  xml.end_namespace("outer", urn);
  xml.start_element("f", {string_attr(again, name, xml.str("5"))});  // no longer declared
  xml.end_element("f");
  xml.end_element("m");
  EXPECT_EQ(decoded(xml.build()),
            "<m outer:n=\"1\">\n  <c inner:n=\"2\"/>\n  <d outer:n=\"3\"/>\n  <e n=\"4\"/>\n  <f n=\"5\"/>\n"
            "</m>\n");
}

TEST(BinaryXml, NamespaceLookupsStayLinear) {
  // Each attribute's namespace costs one lookup whatever is open: walking the open declarations, or
  // decoding the URI again, for every attribute made each of these take minutes. The URIs differ only
  // in their last byte, so that comparing them costs.
  const std::string stem = "urn:" + std::string(60, 'u');
  struct Case {
    const char* what;
    int declarations;
    std::string uri;
  };
  const Case cases[] = {
      {"100,000 open declarations, none of the attributes' URI", 100000, stem + "1"},
      {"a 1 MiB undeclared URI", 0, stem + std::string(1 << 20, 'u')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BinaryXmlBuilder xml;
    for (int i = 0; i < c.declarations; ++i) xml.start_namespace("p", stem + "0");
    const std::vector<Attr> attributes(25000, string_attr(xml.str(c.uri), xml.str("a"), xml.str("v")));
    xml.start_element("m");
    std::string expected = "<m>\n";
    for (int i = 0; i < 4; ++i) {
      xml.start_element("e", attributes);
      xml.end_element("e");
      expected += "  <e";
      for (std::size_t k = 0; k < attributes.size(); ++k) expected += " a=\"v\"";
      expected += "/>\n";
    }
    xml.end_element("m");
    auto text = decoded_within(xml.build(), std::chrono::seconds(20));
    if (!text) {
      ADD_FAILURE() << "still decoding after 20 seconds";
      continue;
    }
    EXPECT_EQ(*text, expected + "</m>\n");
  }
}

TEST(BinaryXml, TextNodesInsideTheRootOnly) {
  BinaryXmlBuilder xml;
  xml.text(xml.str("before the root"));
  xml.start_element("m");
  xml.text(xml.str("a ]]> b"));
  xml.start_element("c");
  xml.end_element("c");
  xml.end_element("m");
  EXPECT_EQ(decoded(xml.build()), "<m>\n  <![CDATA[a ]]]]><![CDATA[> b]]>\n  <c/>\n</m>\n");
}

TEST(BinaryXml, ElementsLeftOpenAreClosedAtTheEnd) {
  BinaryXmlBuilder xml;
  xml.start_element("m");
  xml.start_element("c");
  EXPECT_EQ(decoded(xml.build()), "<m>\n  <c/>\n</m>\n");
}

TEST(BinaryXml, DocumentWithoutElementsHasNoRoot) {
  BinaryXmlBuilder xml;
  xml.str("unused");
  auto result = decode_binary_xml(xml.build());
  ASSERT_TRUE(std::holds_alternative<ManifestDocument>(result));
  EXPECT_FALSE(std::get<ManifestDocument>(result).root.has_value());
}

TEST(BinaryXml, TypedValuesAsText) {
  using namespace value_type;
  struct Case {
    std::uint8_t type;
    std::uint32_t data;
    const char* text;
  };
  const Case cases[] = {
      {kNull, 0, ""},
      {kReference, 0x7f0b0001, "@0x7f0b0001"},
      {kReference, 0x01080033, "@0x01080033"},
      {kDynamicReference, 0x7f0b0001, "@0x7f0b0001"},
      {kAttribute, 0x01010036, "?0x01010036"},
      {kIntDecimal, 42, "42"},
      {kIntDecimal, 0xFFFFFFFB, "-5"},
      {kIntHex, 0x1F, "0x1f"},
      {kIntBoolean, 0xFFFFFFFF, "true"},
      {kIntBoolean, 1, "true"},
      {kIntBoolean, 0, "false"},
      {kFloat, 0x3FC00000, "1.5"},
      {kFloat, 0x41800000, "16.0"},
      {kDimension, (16u << 8) | 1, "16.0dp"},  // 16 at radix 23p0, dp
      {kDimension, (12u << 8) | 2, "12.0sp"},
      {kDimension, 0xFFFFF000u | 0, "-16.0px"},            // mantissa -16
      {kDimension, (192u << 8) | (1u << 4) | 1, "1.5dp"},  // 192 / 2^7
      {kDimension, (1u << 8) | 9, "(type 0x05)0x109"},     // no such unit
      {kFraction, (64u << 8) | (1u << 4), "50.0%"},        // 64 / 2^7 = 0.5
      {kFraction, (64u << 8) | (1u << 4) | 1, "50.0%p"},
      {kColorArgb8, 0xFF00FF00, "#ff00ff00"},
      {kColorRgb8, 0xFF0000FF, "#0000ff"},
      {kColorArgb4, 0xFF112233, "#ff112233"},
      {kColorRgb4, 0xFF112233, "#112233"},
      {0x42, 0xABC, "(type 0x42)0xabc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(render_typed_value(c.type, c.data), c.text);
  }
}

TEST(BinaryXml, RawStringStandsInForANullTypedValue) {
  BinaryXmlBuilder xml;
  xml.start_element("m", {Attr{kNone, xml.str("a"), xml.str("raw"), 0x00, 0}});
  xml.end_element("m");
  EXPECT_EQ(decoded(xml.build()), "<m a=\"raw\"/>\n");
}

// A document whose only element has attributes in the given layout.
std::string element_with_attributes(std::uint16_t start, std::uint16_t size, std::uint16_t count,
                                    std::size_t body_bytes) {
  BinaryXmlBuilder xml;
  const auto name = xml.str("m");
  std::string body;
  put32(body, kNone);
  put32(body, name);
  put16(body, start);
  put16(body, size);
  put16(body, count);
  body += std::string(6, '\0');
  body += std::string(body_bytes, '\0');
  std::string header_rest;
  put32(header_rest, 1);
  put32(header_rest, kNone);
  xml.raw_chunk(chunk(0x0102, header_rest, body));
  return xml.build();
}

TEST(BinaryXml, RefusalsNameTheirKind) {
  using Kind = BinaryXmlErrorKind;
  const std::string valid = small_manifest(false, "label");
  struct Case {
    const char* what;
    std::string bytes;
    Kind kind;
  };
  std::vector<Case> cases = {
      {"plain text XML", "<?xml version=\"1.0\"?>\n<manifest/>\n", Kind::NotBinaryXml},
      {"too short for a header", std::string("\x03\x00\x08", 3), Kind::NotBinaryXml},
      {"cut short", valid.substr(0, valid.size() - 10), Kind::ChunkOutOfBounds},
      {"attributes outside the element", element_with_attributes(20, 20, 3, 40), Kind::BadNode},
      {"attribute size too small", element_with_attributes(20, 12, 1, 40), Kind::BadNode},
      {"element body too short",
       chunk(0x0003, "", BinaryXmlBuilder().string_pool() + chunk(0x0102, std::string(8, '\0'), "short")),
       Kind::BadNode},
  };
  {
    BinaryXmlBuilder xml;
    xml.start_element(kNone, 99);
    cases.push_back({"element name past the pool", xml.build(), Kind::IndexOutOfRange});
  }
  {
    BinaryXmlBuilder xml;
    xml.start_element("m", {Attr{kNone, xml.str("a"), kNone, 0x03, 1000}});
    cases.push_back({"string value past the pool", xml.build(), Kind::IndexOutOfRange});
  }
  {
    BinaryXmlBuilder xml;
    xml.end_element("m");
    cases.push_back({"end tag without start", xml.build(), Kind::UnbalancedTags});
  }
  {
    BinaryXmlBuilder xml;
    xml.start_element("a");
    xml.end_element("a");
    xml.start_element("b");
    xml.end_element("b");
    cases.push_back({"two roots", xml.build(), Kind::MultipleRoots});
  }
  {
    std::string header_rest;
    put32(header_rest, 1);
    put32(header_rest, kNone);
    std::string body(20, '\0');
    cases.push_back({"element before any pool", chunk(0x0003, "", chunk(0x0102, header_rest, body)),
                     Kind::MissingStringPool});
  }
  {
    std::string bad_header = valid;
    bad_header[10] = 4;  // the string pool's header size
    cases.push_back({"chunk header smaller than a header", bad_header, Kind::BadChunkHeader});
  }
  {
    std::string node_header = BinaryXmlBuilder().string_pool() + chunk(0x0102, "", std::string(20, '\0'));
    cases.push_back(
        {"node header without line and comment", chunk(0x0003, "", node_header), Kind::BadChunkHeader});
  }
  {
    std::string inner = valid;
    inner[8 + 7] = '\x7f';  // the string pool's size, past the document
    cases.push_back({"inner chunk past the document", inner, Kind::ChunkOutOfBounds});
  }
  {
    std::string pool_count = valid;
    pool_count[8 + 8 + 3] = '\x10';  // 0x10000000 strings
    cases.push_back({"string count past the pool", pool_count, Kind::BadStringPool});
  }
  {
    std::string offset = valid;
    offset[8 + 28] = '\x70';  // string 0 starts near the pool's end
    offset[8 + 29] = '\x70';
    cases.push_back({"string past the pool's end", offset, Kind::BadStringPool});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kind_of(c.bytes), c.kind);
  }
}

TEST(BinaryXml, ErrorsReadAsKindAndDetail) {
  BinaryXmlBuilder xml;
  xml.start_element("m", {Attr{kNone, 7, kNone, 0x10, 1}});
  EXPECT_EQ(decoded(xml.build()), "IndexOutOfRange: string index 7 is past the pool of 1 strings");
  EXPECT_EQ(decoded("<?xml?>\n"), "NotBinaryXml: the document begins with chunk type 0x3f3c, not 0x0003");
  const std::string valid = small_manifest(false, "x");
  EXPECT_EQ(decoded(valid.substr(0, 100)),
            fmt::format("ChunkOutOfBounds: chunk of type 0x0003 at offset 0 declares {} bytes, 100 remain",
                        valid.size()));
}

TEST(BinaryXml, EveryCutOfADocumentIsRefused) {
  const std::string valid = small_manifest(true, "label");
  for (std::size_t size = 0; size < valid.size(); ++size) {
    auto result = decode_binary_xml(valid.substr(0, size));
    EXPECT_TRUE(std::holds_alternative<BinaryXmlError>(result)) << size;
  }
}

TEST(BinaryXml, NestingPastTheLimitIsRefused) {
  BinaryXmlBuilder xml;
  for (int i = 0; i < 5; ++i) xml.start_element("e");
  BinaryXmlLimits limits;
  limits.max_depth = 5;
  EXPECT_EQ(decoded(xml.build(), limits),
            "<e>\n  <e>\n    <e>\n      <e>\n        <e/>\n      </e>\n    </e>\n  </e>\n</e>\n");
  xml.start_element("e");
  EXPECT_EQ(kind_of(xml.build(), limits), BinaryXmlErrorKind::TooDeep);
  BinaryXmlBuilder deep;
  for (int i = 0; i < 65; ++i) deep.start_element("e");
  EXPECT_EQ(kind_of(deep.build()), BinaryXmlErrorKind::TooDeep);  // the default limit
}

TEST(BinaryXml, OneLongStringNamedManyTimesCannotBlowUpTheTree) {
  // 1 MiB in the pool, named by 20 attributes of 20 elements: 400 MiB of copies if nothing stopped it.
  BinaryXmlBuilder xml;
  const auto big = xml.str(std::string(1 << 20, 'x'));
  std::vector<Attr> attrs(20, string_attr(kNone, xml.str("a"), big));
  xml.start_element("root");
  for (int i = 0; i < 20; ++i) {
    xml.start_element("e", attrs);
    xml.end_element("e");
  }
  xml.end_element("root");
  auto result = decode_binary_xml(xml.build());
  ASSERT_TRUE(std::holds_alternative<BinaryXmlError>(result));
  EXPECT_EQ(debug_text(std::get<BinaryXmlError>(result)),
            "TooLarge: the decoded tree would pass 67108864 bytes");
}

}  // namespace
}  // namespace tessavo::android::apk
