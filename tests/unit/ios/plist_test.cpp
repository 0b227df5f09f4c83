#include "ios/plist.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "ios/plist_nesting.hpp"
#include "tests/support/binary_plist.hpp"

namespace tessavo::ios {
namespace {

using namespace tessavo::testing;

std::string plain_xml_plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

std::string nested_arrays(int depth) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<array>";
  for (int i = 0; i < depth; ++i) body += "</array>";
  return plain_xml_plist(body);
}

std::string binary_of(plist_t node) {
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(node, &bytes, &length);
  std::string out(bytes, length);
  plist_to_bin_free(bytes);
  return out;
}

// `depth` arrays that each refer `fan_out` times to the next, the innermost holding a boolean instead;
// `cycle` points the last at the first.
std::string binary_chain(std::uint32_t depth, bool cycle = false, unsigned fan_out = 1) {
  if (cycle) {
    auto objects = bplist_shared_levels(0, depth, fan_out, 4);
    objects.back() = bplist_array(std::vector<std::uint64_t>(fan_out, 0), 4);
    return binary_plist(objects, 4);
  }
  auto objects = bplist_shared_levels(0, depth - 1, fan_out, 4);
  objects.push_back(std::string(1, kBplistTrue));
  return binary_plist(objects, 4);
}

// Only the depth is limited.
BinaryPlistLimits depth_only(int depth) {
  return {depth, UINT64_MAX, UINT64_MAX};
}

TEST(ParsePlist, ReadsBothForms) {
  auto xml = parse_plist(
      plain_xml_plist("<dict><key>Name</key><string>Ada</string><key>n</key><integer>-1</integer></dict>"));
  ASSERT_TRUE(xml.ok()) << xml.error();
  EXPECT_EQ(string_value(dict_get(xml.value().get(), "Name")), "Ada");
  EXPECT_EQ(integer_bits(dict_get(xml.value().get(), "n")), UINT64_MAX);
  auto binary = parse_plist(binary_of(xml.value().get()));
  ASSERT_TRUE(binary.ok()) << binary.error();
  EXPECT_EQ(string_value(dict_get(binary.value().get(), "Name")), "Ada");
}

TEST(ParsePlist, RefusesWhatIsNotAList) {
  for (std::string bad : {std::string(), std::string("hello"), std::string("bplist00\x01\x02", 10),
                          plain_xml_plist("<dict><key>a</key>")}) {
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
      plain_xml_plist("<array><!-- </array></array> -->" + std::string("<array/><dict/>") + "</array>");
  EXPECT_TRUE(xml_plist_nesting_within(hidden, 1));
  std::string closes_in_comment;
  for (int i = 0; i < 3; ++i) closes_in_comment += "<array><!-- </array> -->";
  EXPECT_FALSE(xml_plist_nesting_within(plain_xml_plist(closes_in_comment), 2));
  EXPECT_FALSE(xml_plist_nesting_within(
      plain_xml_plist("<dict><key>a</key><array><array></array></array></dict>"), 2));
}

TEST(PlistNesting, BinaryDepthCyclesAndDamage) {
  EXPECT_TRUE(binary_plist_within(binary_chain(10), depth_only(kMaxPlistDepth)).ok());
  EXPECT_TRUE(parse_plist(binary_chain(10)).ok());
  EXPECT_FALSE(binary_plist_within(binary_chain(kMaxPlistDepth + 2), depth_only(kMaxPlistDepth)).ok());
  EXPECT_FALSE(parse_plist(binary_chain(300000)).ok());
  auto cycle = parse_plist(binary_chain(5, true));
  ASSERT_FALSE(cycle.ok());
  EXPECT_NE(cycle.error().find("refers to itself"), std::string::npos) << cycle.error();
  std::string cut = binary_chain(10);
  cut.resize(cut.size() - 40);
  EXPECT_FALSE(parse_plist(cut).ok());
  // Shared sub-lists are measured once, yet their height counts on every path: 2^40 paths of 40 levels.
  const std::string shared = binary_chain(40, false, 2);
  auto deep = binary_plist_within(shared, depth_only(30));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "nests deeper than 30 levels");
}

// Objects written with references one byte wide.
std::string small_binary_plist(const std::vector<std::string>& objects) {
  return binary_plist(objects, 1);
}

TEST(PlistNesting, BinaryDictionaryKeysMustBeText) {
  const std::string text_key = small_binary_plist({std::string("\xD1\x01\x02", 3),
                                                   "\x51"
                                                   "a",
                                                   std::string("\x10\x02", 2)});
  auto parsed = parse_plist(text_key);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(integer_bits(dict_get(parsed.value().get(), "a")), 2u);
  // libplist would accept a number as a key and abort when the dictionary is walked.
  const std::string number_key = small_binary_plist(
      {std::string("\xD1\x01\x02", 3), std::string("\x10\x01", 2), std::string("\x10\x02", 2)});
  EXPECT_FALSE(parse_plist(number_key).ok());
  for (const std::string& key : {std::string("\x52"
                                             "a\0",
                                             3),
                                 std::string("\x61\0\0", 3)}) {
    EXPECT_FALSE(
        parse_plist(small_binary_plist({std::string("\xD1\x01\x02", 3), key, std::string("\x10\x02", 2)}))
            .ok());
  }
  EXPECT_TRUE(parse_plist(small_binary_plist({std::string("\xD1\x01\x02", 3), std::string("\x61\0a", 3),
                                              std::string("\x10\x02", 2)}))
                  .ok());
}

TEST(ExactCopy, RefusesTextsHoldingNul) {
  // libplist would copy such a text short and keep its full length (found by fuzzing).
  for (const std::string& text : {std::string("\x62\0a\0\0", 5), std::string("\x63\0a\0\0\0b", 7)}) {
    auto parsed = parse_plist(small_binary_plist({std::string("\xA1\x01", 2), text}));
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_FALSE(exact_copy(parsed.value().get()));
  }
  auto plain = parse_plist(small_binary_plist({std::string("\xA1\x01", 2), std::string("\x62\0a\0b", 5)}));
  ASSERT_TRUE(plain.ok()) << plain.error();
  auto copy = exact_copy(plain.value().get());
  ASSERT_TRUE(copy);
  EXPECT_EQ(string_value(array_item(copy->get(), 0)), "ab");
}

// What parse_plist answers for `bytes` ("parsed" or its error), worked out in a child process: a parse
// that hangs or keeps growing is killed at `limit` and answers so, instead of stalling the run.
std::string parse_outcome_within(const std::string& bytes, std::chrono::seconds limit) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    auto parsed = parse_plist(bytes);
    const std::string outcome = parsed.ok() ? "parsed" : parsed.error();
    const ssize_t written = ::write(channel[1], outcome.data(), outcome.size());
    ::_exit(written == static_cast<ssize_t>(outcome.size()) ? 0 : 1);
  }
  ::close(channel[1]);
  std::string outcome;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{channel[0], POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      ::kill(child, SIGKILL);
      outcome = "no answer within " + std::to_string(limit.count()) + " s";
      break;
    }
    char buffer[512];
    const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
    if (got <= 0) break;
    outcome.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) outcome += " (the parse did not end normally)";
  return outcome;
}

// libplist copies a shared object once for every reference to it: each of these would make it build
// gigabytes, or (the shared key) keep a reader that measured a key once per reference busy for minutes.
TEST(PlistExpansion, ListsThatExpandPastTheCapsAreRefusedQuickly) {
  constexpr const char* kObjects = "objects once its shared objects are copied";
  constexpr const char* kBytes = "bytes of text and data once its shared objects are copied";
  auto above_true = [](unsigned levels) {
    auto objects = bplist_shared_levels(0, levels, 2, 1);
    objects.push_back(std::string(1, kBplistTrue));
    return binary_plist(objects, 1);
  };
  const std::string big_key(2u << 20, 'k');
  const struct {
    const char* name;
    std::string bytes;
    const char* cause;
  } cases[] = {
      {"24 levels that each refer twice to the next", above_true(24), kObjects},
      {"40 such levels", above_true(40), kObjects},
      {"one array referring 1,000 times to a 64 KiB text",
       small_binary_plist(
           {bplist_array(std::vector<std::uint64_t>(1000, 1), 1), bplist_ascii(std::string(64 << 10, 't'))}),
       kBytes},
      {"100,000 dictionary entries sharing one 2 MiB key",
       small_binary_plist(
           {bplist_dict(std::vector<std::uint64_t>(100000, 1), std::vector<std::uint64_t>(100000, 2), 1),
            bplist_ascii(big_key), std::string(1, kBplistTrue)}),
       kBytes},
      // One object per byte, yet more than libplist may build for any list.
      {"4.5 million references to one boolean",
       small_binary_plist(
           {bplist_array(std::vector<std::uint64_t>(4'500'000, 1), 1), std::string(1, kBplistTrue)}),
       kObjects},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string outcome = parse_outcome_within(c.bytes, std::chrono::seconds(30));
    EXPECT_TRUE(outcome.starts_with("property list expands to more than")) << outcome;
    EXPECT_NE(outcome.find(c.cause), std::string::npos) << outcome;
  }
}

// What libplist builds of a list: its nodes, dictionary keys included, and the bytes of its texts,
// keys and data.
struct Built {
  std::uint64_t objects = 0;
  std::uint64_t bytes = 0;
};

void add_built(plist_t node, Built& built) {
  ++built.objects;
  std::uint64_t length = 0;
  switch (plist_get_node_type(node)) {
    case PLIST_STRING:
      plist_get_string_ptr(node, &length);
      break;
    case PLIST_DATA:
      plist_get_data_ptr(node, &length);
      break;
    case PLIST_ARRAY:
      for (std::uint32_t k = 0; k < array_size(node); ++k) add_built(array_item(node, k), built);
      break;
    case PLIST_DICT: {
      DictCursor members(node);
      while (auto member = members.next()) {
        ++built.objects;
        built.bytes += member->first.size();
        add_built(member->second, built);
      }
      break;
    }
    default:
      break;
  }
  built.bytes += length;
}

Built built_by_libplist(const std::string& bytes) {
  plist_t root = nullptr;
  plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
  Built built;
  if (root == nullptr) {
    ADD_FAILURE() << "libplist does not read the list";
    return built;
  }
  add_built(root, built);
  plist_free(root);
  return built;
}

std::string utf16_text(const std::vector<std::uint16_t>& units) {
  std::string out = bplist_marker(0x6, units.size());
  for (std::uint16_t unit : units) out += big_endian_bytes(unit, 2);
  return out;
}

// The counts are exact: each shape passes with what libplist builds of it as the limits and fails one
// below.
TEST(PlistExpansion, CountsEveryPathToEachObject) {
  // One to three UTF-8 bytes a unit, four a surrogate pair; libplist drops a lone trail surrogate and
  // two leads in a row.
  const std::string utf16 = utf16_text({'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0xDC00, 0xD800, 0xD801, 'z'});
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a text at the top", small_binary_plist({bplist_ascii("abc")})},
      {"three shared levels above a text",
       [] {
         auto objects = bplist_shared_levels(0, 3, 2, 1);
         objects.push_back(bplist_ascii("0123456789"));
         return binary_plist(objects, 1);
       }()},
      {"two dictionaries sharing a key and a value",
       small_binary_plist({bplist_array({1, 2}, 1), bplist_dict({3}, {4}, 1), bplist_dict({3}, {4}, 1),
                           bplist_ascii("key"), bplist_ascii("value")})},
      {"UTF-16 text twice and data once",
       small_binary_plist({bplist_array({1, 1, 2}, 1), utf16, bplist_data("\x01\x02\x03\x04\x05")})},
      {"a UTF-16 key shared by two dictionaries",
       small_binary_plist({bplist_array({1, 1}, 1), bplist_dict({2}, {3}, 1), utf16_text({0x65E5, 0x672C}),
                           std::string(1, kBplistTrue)})},
      {"empty containers, one of them shared",
       small_binary_plist({bplist_array({1, 2, 1}, 1), bplist_dict({}, {}, 1), bplist_array({}, 1)})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Built built = built_by_libplist(c.bytes);
    auto exact = binary_plist_within(c.bytes, {kMaxPlistDepth, built.objects, built.bytes});
    EXPECT_TRUE(exact.ok()) << exact.error();
    auto fewer_objects = binary_plist_within(c.bytes, {kMaxPlistDepth, built.objects - 1, built.bytes});
    ASSERT_FALSE(fewer_objects.ok());
    EXPECT_NE(fewer_objects.error().find("more than " + std::to_string(built.objects - 1) + " objects"),
              std::string::npos)
        << fewer_objects.error();
    if (built.bytes == 0) continue;
    auto fewer_bytes = binary_plist_within(c.bytes, {kMaxPlistDepth, built.objects, built.bytes - 1});
    ASSERT_FALSE(fewer_bytes.ok());
    EXPECT_NE(fewer_bytes.error().find("more than " + std::to_string(built.bytes - 1) + " bytes"),
              std::string::npos)
        << fewer_bytes.error();
  }
}

// Writers share equal texts and numbers between objects (libplist's as Apple's): such a list parses.
TEST(PlistExpansion, ListsSharingLeavesWithinTheCapsParse) {
  Plist apps = new_dict();
  for (int i = 0; i < 500; ++i) {
    Plist app = new_dict();
    const std::string id = "com.example.app" + std::to_string(i);
    dict_set_string(app.get(), "CFBundleIdentifier", id);
    dict_set_string(app.get(), "CFBundleName", "App " + std::to_string(i));
    dict_set_string(app.get(), "ApplicationType", "User");
    dict_set_string(app.get(), "SignerIdentity", "Apple iPhone OS Application Signing");
    dict_set_string(app.get(), "MinimumOSVersion", "15.0");
    Plist entitlements = new_dict();
    dict_set_bool(entitlements.get(), "get-task-allow", i % 2 == 0);
    dict_set_string(entitlements.get(), "com.apple.developer.team-identifier", "ABCDE12345");
    dict_set(app.get(), "Entitlements", std::move(entitlements));
    dict_set(apps.get(), id.c_str(), std::move(app));
  }
  Plist answer = new_dict();
  dict_set(answer.get(), "LookupResult", std::move(apps));
  dict_set_string(answer.get(), "Status", "Complete");
  const std::string bytes = binary_of(answer.get());
  std::size_t signer_copies = 0;
  for (std::size_t at = 0; (at = bytes.find("Apple iPhone OS Application Signing", at)) != std::string::npos;
       ++at)
    ++signer_copies;
  ASSERT_EQ(signer_copies, 1u) << "the writer no longer shares equal texts";
  auto parsed = parse_plist(bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  plist_t last = dict_get(dict_get(parsed.value().get(), "LookupResult"), "com.example.app499");
  EXPECT_EQ(string_value(dict_get(last, "SignerIdentity")), "Apple iPhone OS Application Signing");
  EXPECT_EQ(bool_value(dict_get(dict_get(last, "Entitlements"), "get-task-allow")), false);

  // As many objects as the list has references: just under one object per byte.
  auto flags = parse_plist(small_binary_plist(
      {bplist_array(std::vector<std::uint64_t>(1000, 1), 1), std::string(1, kBplistTrue)}));
  ASSERT_TRUE(flags.ok()) << flags.error();
  EXPECT_EQ(array_size(flags.value().get()), 1000u);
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
    auto parsed =
        parse_plist(plain_xml_plist(std::string("<dict><key>d</key><date>") + c.date + "</date></dict>"));
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(date_unix_seconds(dict_get(parsed.value().get(), "d")), c.seconds) << c.date;
  }
}

TEST(PlistCursors, StringsOfAnArrayAndKeysInOrder) {
  auto parsed = parse_plist(plain_xml_plist(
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
