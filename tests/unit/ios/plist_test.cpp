#include "ios/plist.hpp"

#include <gtest/gtest.h>

#include "ios/plist_nesting.hpp"

namespace tessavo::ios {
namespace {

std::string xml_plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string nested_arrays(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<array>";
  for (int i = 0; i < depth; ++i) body += "</array>";
  return xml_plist(body);
}

std::string binary_of(plist_t node) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  return out;
}

// A binary list whose objects are arrays of `fan_out` references, all to the next object: `depth`
// levels, written by hand so that no library recursion is needed to make it. `cycle` points the last
// at the first.
std::string binary_chain(std::uint32_t depth, bool cycle = false, int fan_out = 1) {
  std::string out = "bplist00";
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t i = 0; i < depth; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    std::uint32_t next = i + 1 < depth ? i + 1 : (cycle ? 0 : depth);
    if (i + 1 == depth && !cycle) {
      out.push_back('\x09');  // the innermost holds a boolean instead
      continue;
    }
    out.push_back(static_cast<char>(0xA0 | fan_out));
    for (int k = 0; k < fan_out; ++k) {
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((next >> shift) & 0xFF));
    }
  }
  const std::uint64_t table = out.size();
  for (std::uint32_t offset : offsets) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((offset >> shift) & 0xFF));
  }
  std::string trailer(32, '\0');
  trailer[6] = 4;
  trailer[7] = 4;
  auto put64 = [&](std::size_t at, std::uint64_t value) {
    for (int k = 7; k >= 0; --k, value >>= 8)
      trailer[at + static_cast<std::size_t>(k)] = static_cast<char>(value & 0xFF);
  };
  put64(8, depth);
  put64(16, 0);
  put64(24, table);
  return out + trailer;
}

TEST(ParsePlist, ReadsBothForms) {
  auto xml = parse_plist(
      xml_plist("<dict><key>Name</key><string>Ada</string><key>n</key><integer>-1</integer></dict>"));
  ASSERT_TRUE(xml.ok()) << xml.error();
  EXPECT_EQ(string_value(dict_get(xml.value().get(), "Name")), "Ada");
  EXPECT_EQ(integer_bits(dict_get(xml.value().get(), "n")), UINT64_MAX);
  auto binary = parse_plist(binary_of(xml.value().get()));
  ASSERT_TRUE(binary.ok()) << binary.error();
  EXPECT_EQ(string_value(dict_get(binary.value().get(), "Name")), "Ada");
}

TEST(ParsePlist, RefusesWhatIsNotAList) {
  for (std::string bad : {std::string(), std::string("hello"), std::string("bplist00\x01\x02", 10),
                          xml_plist("<dict><key>a</key>")}) {
    EXPECT_FALSE(parse_plist(bad).ok()) << bad;
  }
}

TEST(PlistNesting, XmlDepthIsCapped) {
  EXPECT_TRUE(parse_plist(nested_arrays(kMaxPlistDepth)).ok());
  auto deep = parse_plist(nested_arrays(kMaxPlistDepth + 1));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().find("nests too deep"), std::string::npos);
  // Far past what libplist's recursive reader survives.
  EXPECT_FALSE(parse_plist(nested_arrays(300000)).ok());
}

TEST(PlistNesting, XmlCountingIsNotFooledByCommentsOrEmptyContainers) {
  std::string hidden =
      xml_plist("<array><!-- </array></array> -->" + std::string("<array/><dict/>") + "</array>");
  EXPECT_TRUE(xml_plist_nesting_within(hidden, 1));
  std::string closes_in_comment;
  for (int i = 0; i < 3; ++i) closes_in_comment += "<array><!-- </array> -->";
  EXPECT_FALSE(xml_plist_nesting_within(xml_plist(closes_in_comment), 2));
  EXPECT_FALSE(
      xml_plist_nesting_within(xml_plist("<dict><key>a</key><array><array></array></array></dict>"), 2));
}

TEST(PlistNesting, BinaryDepthCyclesAndDamage) {
  EXPECT_TRUE(binary_plist_nesting_within(binary_chain(10), kMaxPlistDepth));
  EXPECT_TRUE(parse_plist(binary_chain(10)).ok());
  EXPECT_FALSE(binary_plist_nesting_within(binary_chain(kMaxPlistDepth + 2), kMaxPlistDepth));
  EXPECT_FALSE(parse_plist(binary_chain(300000)).ok());
  EXPECT_FALSE(parse_plist(binary_chain(5, true)).ok());
  std::string cut = binary_chain(10);
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(parse_plist(cut).ok());
}

// A binary list from its objects' bytes, object 0 at the top; one-byte offsets and references.
std::string binary_plist(const std::vector<std::string>& objects) {
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    table.push_back(static_cast<char>(out.size()));
    out += object;
  }
  const std::size_t table_at = out.size();
  out += table;
  std::string trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = static_cast<char>(objects.size());
  trailer[31] = static_cast<char>(table_at);
  return out + trailer;
}

TEST(PlistNesting, BinaryDictionaryKeysMustBeText) {
  const std::string text_key = binary_plist({std::string("\xD1\x01\x02", 3),
                                             "\x51"
                                             "a",
                                             std::string("\x10\x02", 2)});
  auto parsed = parse_plist(text_key);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(integer_bits(dict_get(parsed.value().get(), "a")), 2u);
  // libplist would accept a number as a key and abort when the dictionary is walked.
  const std::string number_key =
      binary_plist({std::string("\xD1\x01\x02", 3), std::string("\x10\x01", 2), std::string("\x10\x02", 2)});
  EXPECT_FALSE(parse_plist(number_key).ok());
  for (const std::string& key : {std::string("\x52"
                                             "a\0",
                                             3),
                                 std::string("\x61\0\0", 3)}) {
    EXPECT_FALSE(
        parse_plist(binary_plist({std::string("\xD1\x01\x02", 3), key, std::string("\x10\x02", 2)})).ok());
  }
  EXPECT_TRUE(parse_plist(binary_plist({std::string("\xD1\x01\x02", 3), std::string("\x61\0a", 3),
                                        std::string("\x10\x02", 2)}))
                  .ok());
}

TEST(ExactCopy, RefusesTextsHoldingNul) {
  // libplist would copy such a text short and keep its full length (found by fuzzing).
  for (const std::string& text : {std::string("\x62\0a\0\0", 5), std::string("\x63\0a\0\0\0b", 7)}) {
    auto parsed = parse_plist(binary_plist({std::string("\xA1\x01", 2), text}));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_FALSE(exact_copy(parsed.value().get()));
  }
  auto plain = parse_plist(binary_plist({std::string("\xA1\x01", 2), std::string("\x62\0a\0b", 5)}));
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto copy = exact_copy(plain.value().get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(string_value(array_item(copy->get(), 0)), "ab");
}

TEST(PlistNesting, SharedSublistsAreMeasuredOnce) {
  // Forty levels whose every element is the same next array: 2^40 paths through 40 levels.
  const std::string bytes = binary_chain(40, false, 2);
  EXPECT_TRUE(binary_plist_nesting_within(bytes, kMaxPlistDepth));
  EXPECT_FALSE(binary_plist_nesting_within(bytes, 30));
}

TEST(PlistDates, SecondsSince1970) {
  struct Case {
    const char* date;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"2030-01-01T00:00:00Z", 1893456000},   {"1969-12-31T23:59:59Z", -1},
      {"2040-06-01T00:00:00Z", 2222121600},   {"2001-01-01T00:00:00Z", 978307200},
      {"2100-01-01T00:00:00Z", std::nullopt},  // past libplist's 32-bit range: not reported wrongly
  };
  for (const Case& c : cases) {
    auto parsed = parse_plist(xml_plist(std::string("<dict><key>d</key><date>") + c.date + "</date></dict>"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(date_unix_seconds(dict_get(parsed.value().get(), "d")), c.seconds) << c.date;
  }
}

TEST(PlistCursors, StringsOfAnArrayAndKeysInOrder) {
  auto parsed = parse_plist(xml_plist(
      "<dict><key>z</key><array><integer>1</integer><string>a</string><true/><string>b</string></array>"
      "<key>y</key><string>x</string></dict>"));
  ASSERT_TRUE(parsed.ok());
  std::uint32_t index = 0;
  std::vector<std::string> strings;
  while (auto s = next_string_in_array(dict_get(parsed.value().get(), "z"), index)) strings.push_back(*s);
  EXPECT_EQ(strings, (std::vector<std::string>{"a", "b"}));
  DictCursor cursor(parsed.value().get());
  std::vector<std::string> keys;
  while (auto key = next_dictionary_key(cursor)) keys.push_back(*key);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "y"}));
  DictCursor not_a_dict(dict_get(parsed.value().get(), "y"));
  EXPECT_FALSE(not_a_dict.next());
}

}  // namespace
}  // namespace tessavo::ios
