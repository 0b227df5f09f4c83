// The DNS message codec over hand-made bytes: names with compression pointers and every way a name
// or a record can be malformed, the decoded record types, skipped unknown types and round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "android/mdns/dns_message.hpp"
#include "tests/unit/mdns/records.hpp"

namespace tessavo::android::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Length-prefixed labels and the root's zero byte.
Bytes labels(std::initializer_list<std::string> parts, bool terminated = true) {
  Bytes out;
  for (const std::string& part : parts) {
    out.push_back(static_cast<std::uint8_t>(part.size()));
    out.insert(out.end(), part.begin(), part.end());
  }
  if (terminated) out.push_back(0);
  return out;
}

Bytes pointer(int target) {
  return bytes({0xC0 | (target >> 8), target & 0xFF});
}

Bytes header(int questions, int answers, int authorities = 0, int additionals = 0, int flags = 0x8400) {
  return bytes({0, 0, flags >> 8, flags & 0xFF, 0, questions, 0, answers, 0, authorities, 0, additionals});
}

Bytes fixed(int type, int length, int klass = 1, std::uint32_t ttl = 120) {
  return bytes({type >> 8, type & 0xFF, klass >> 8, klass & 0xFF, int(ttl >> 24), int(ttl >> 16) & 0xFF,
                int(ttl >> 8) & 0xFF, int(ttl) & 0xFF, length >> 8, length & 0xFF});
}

Bytes filler(std::size_t count) {
  return Bytes(count, 0xEE);
}

// "local." at 12, then `jumps` pointers, each to the one before (the first to the name): a name read
// at the last pointer takes every one of them.
Bytes pointer_chain(int jumps) {
  Bytes out = filler(12) + labels({"local"});
  int previous = 12;
  for (int i = 0; i < jumps; ++i) {
    const int at = static_cast<int>(out.size());
    out = out + pointer(previous);
    previous = at;
  }
  return out;
}

struct NameCase {
  const char* what;
  Bytes message;
  std::size_t offset;
  std::string expected;  // the name's text, or a piece of the error
  bool ok;
  std::size_t end = 0;  // where the offset moves to
};

TEST(DnsName, ReadsPlainAndCompressedNamesAndRefusesMalformedOnes) {
  const Bytes local = labels({"local"});  // 7 bytes at offset 12
  const std::string label63(63, 'a');
  const std::string label61(61, 'b');
  // A 193-byte name at 12, then a 62-byte label that points at it: 256 bytes together.
  const Bytes long_base = labels({std::string(63, 'c'), std::string(63, 'd'), std::string(63, 'e')});
  const NameCase cases[] = {
      {"plain", filler(12) + labels({"Android", "local"}), 12, "Android.local.", true, 27},
      {"root", filler(12) + bytes({0}), 12, ".", true, 13},
      {"label then pointer back", filler(12) + local + labels({"x"}, false) + pointer(12), 19, "x.local.",
       true, 23},
      {"label, pointer to a pointer", filler(12) + local + pointer(12) + labels({"y"}, false) + pointer(19),
       21, "y.local.", true, 25},
      {"pointer to a label and pointer",
       filler(12) + local + labels({"x"}, false) + pointer(12) + pointer(19), 23, "x.local.", true, 25},
      {"pointer loop", filler(12) + pointer(14) + pointer(12), 14, "does not point back", false},
      {"pointer forward", filler(12) + pointer(14) + local, 12, "does not point back", false},
      {"pointer to itself", filler(12) + pointer(12), 12, "does not point back", false},
      {"label then pointer to that label", filler(12) + labels({"a"}, false) + pointer(12), 12,
       "does not point back", false},
      {"pointer out of the message", filler(12) + pointer(0x3FFF), 12, "outside the message", false},
      {"pointer cut off", filler(12) + bytes({0xC0}), 12, "cut off", false},
      {"label length 64", filler(12) + bytes({64}) + filler(64) + bytes({0}), 12, "over 63", false},
      {"reserved label type", filler(12) + bytes({0x80, 0}), 12, "over 63", false},
      {"label of 63", filler(12) + labels({label63}), 12, label63 + ".", true, 12 + 65},
      {"name of exactly 255", filler(12) + labels({label63, label63, label63, label61}), 12,
       label63 + "." + label63 + "." + label63 + "." + label61 + ".", true, 12 + 255},
      {"name of 256", filler(12) + labels({label63, label63, label63, label61 + "b"}), 12, "longer than 255",
       false},
      {"name over 255 through a pointer",
       filler(12) + long_base + labels({std::string(62, 'f')}, false) + pointer(12), 12 + 193,
       "longer than 255", false},
      {"label cut off", filler(12) + bytes({5, 'a', 'b'}), 12, "past the end", false},
      {"no root label", filler(12) + labels({"abc"}, false), 12, "past the end", false},
      {"offset at the end", filler(12), 12, "past the end", false},
      {"127 chained pointers", pointer_chain(127), 19 + 2 * 126, "local.", true, 19 + 2 * 127},
      {"128 chained pointers", pointer_chain(128), 19 + 2 * 127, "more than 127 compression pointers", false},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t offset = c.offset;
    auto name = read_name(c.message, offset);
    ASSERT_EQ(name.ok(), c.ok) << (name.ok() ? name.value().text() : name.error());
    if (c.ok) {
      EXPECT_EQ(name.value().text(), c.expected);
      EXPECT_EQ(offset, c.end);
    } else {
      EXPECT_NE(name.error().find(c.expected), std::string::npos) << name.error();
      EXPECT_EQ(offset, c.offset);
    }
  }
}

TEST(DnsName, ComparesIgnoringAsciiCaseAndKnowsItsParent) {
  using testing::name;
  EXPECT_EQ(name("Android-2.LOCAL."), name("android-2.local"));
  EXPECT_FALSE(name("android.local.") == name("android.local.lan."));
  EXPECT_FALSE(name("\xC3\x84.local.") == name("\xC3\xA4.local."));  // only ASCII folds
  EXPECT_EQ(name("A.b.").key(), "a.b.");
  EXPECT_TRUE(name("adb-1._ADB-tls-pairing._tcp.local.").is_child_of(name(testing::kType)));
  EXPECT_FALSE(name("x.adb-1._adb-tls-pairing._tcp.local.").is_child_of(name(testing::kType)));
  EXPECT_FALSE(name(testing::kType).is_child_of(name(testing::kType)));
}

TEST(DnsName, WritesPlainNamesAndRefusesWhatCannotBeEncoded) {
  Bytes out;
  ASSERT_TRUE(write_name(testing::name("Android.local."), out).ok());
  EXPECT_EQ(out, labels({"Android", "local"}));

  const std::string label63(63, 'a');
  for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
           {"a..local.", "empty label"},
           {std::string(64, 'a') + ".local.", "over 63"},
           {label63 + "." + label63 + "." + label63 + "." + std::string(62, 'b') + ".", "longer than 255"}}) {
    Bytes ignored;
    auto written = write_name(testing::name(text), ignored);
    ASSERT_FALSE(written.ok()) << text;
    EXPECT_NE(written.error().find(error), std::string::npos) << written.error();
  }
}

// A device's answer to the PTR query, compressed as responders write it: the question's name once,
// and every later name pointing back into what came before.
Bytes device_answer() {
  Bytes wire = header(1, 1, 0, 5);
  const int type_at = static_cast<int>(wire.size());
  wire = wire + labels({"_adb-tls-pairing", "_tcp", "local"}) + bytes({0, 12, 0, 1});
  const int local_at = type_at + 17 + 5;
  // PTR _adb-tls-pairing._tcp.local. -> adb-R58M-x._adb-tls-pairing._tcp.local.
  wire = wire + pointer(type_at) + fixed(12, 13);
  const int instance_at = static_cast<int>(wire.size());
  wire = wire + labels({"adb-R58M-x"}, false) + pointer(type_at);
  // SRV: port 37123, Android.local.
  wire = wire + pointer(instance_at) + fixed(33, 6 + 10, 0x8001) + bytes({0, 0, 0, 0, 0x91, 0x03});
  const int host_at = static_cast<int>(wire.size());
  wire = wire + labels({"Android"}, false) + pointer(local_at);
  // TXT with two strings
  wire = wire + pointer(instance_at) + fixed(16, 9) + bytes({3, 'a', '=', '1', 4, 'b', '=', 'x', 'y'});
  // NSEC: not decoded, skipped by its length
  wire = wire + pointer(instance_at) + fixed(47, 5) + pointer(instance_at) + bytes({0, 1, 0x40});
  // A and AAAA of Android.local.
  wire = wire + pointer(host_at) + fixed(1, 4) + bytes({192, 168, 1, 20});
  wire =
      wire + pointer(host_at) + fixed(28, 16) + bytes({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  return wire;
}

TEST(DnsMessage, DecodesTheRecordTypesOfAPairingServiceAndSkipsOthers) {
  const Bytes wire = device_answer();
  auto message = parse_message(wire);
  ASSERT_TRUE(message.ok()) << message.error();
  const DnsMessage& m = message.value();
  EXPECT_TRUE(m.header.is_response());
  ASSERT_EQ(m.questions.size(), 1u);
  EXPECT_EQ(m.questions[0], (DnsQuestion{testing::name(testing::kType), record_type::kPtr, kClassIn}));

  const DnsMessage expected =
      testing::response({testing::ptr("adb-R58M-x._adb-tls-pairing._tcp.local.")},
                        {testing::srv("adb-R58M-x._adb-tls-pairing._tcp.local.", "Android.local.", 37123),
                         DnsRecord{testing::name("adb-R58M-x._adb-tls-pairing._tcp.local."), kClassIn, 120,
                                   TxtData{{"a=1", "b=xy"}}},
                         DnsRecord{testing::name("Android.local."), kClassIn, 120,
                                   AData{boost::asio::ip::make_address_v4("192.168.1.20")}},
                         DnsRecord{testing::name("Android.local."), kClassIn, 120,
                                   AaaaData{boost::asio::ip::make_address_v6("fe80::1")}}});
  EXPECT_EQ(m.answers, expected.answers);
  EXPECT_EQ(m.additionals, expected.additionals);  // the NSEC record is gone, the ones after it kept
  EXPECT_EQ(m.additionals[0].klass, 0x8001);       // the cache-flush bit stays in the class
}

TEST(DnsMessage, RefusesEveryTruncationOfAMessage) {
  const Bytes wire = device_answer();
  for (std::size_t size = 0; size < wire.size(); ++size) {
    auto message = parse_message(std::span(wire.data(), size));
    EXPECT_FALSE(message.ok()) << "cut at " << size;
  }
  EXPECT_TRUE(parse_message(wire + bytes({1, 2, 3})).ok());  // bytes after the last record
}

TEST(DnsMessage, RefusesRecordDataThatDoesNotFitItsType) {
  const Bytes owner = labels({"h", "local"});  // at 12, 9 bytes
  const struct {
    const char* what;
    Bytes record;
    const char* error;
  } cases[] = {
      {"A of 5 bytes", fixed(1, 5) + bytes({1, 2, 3, 4, 5}), "A record data of 5 bytes"},
      {"AAAA of 4 bytes", fixed(28, 4) + bytes({1, 2, 3, 4}), "AAAA record data of 4 bytes"},
      {"SRV without its name", fixed(33, 5) + bytes({0, 0, 0, 0, 1}), "SRV record data of 5 bytes"},
      {"PTR name past the data", fixed(12, 3) + labels({"abcd"}), "record data: "},
      {"PTR with bytes after its name", fixed(12, 4) + pointer(12) + bytes({0, 0}), "extra bytes"},
      {"PTR pointing at itself", fixed(12, 2) + pointer(31), "does not point back"},
      {"TXT string past the data", fixed(16, 3) + bytes({5, 'a', 'b'}), "TXT string runs past"},
      {"data past the message", fixed(1, 4) + bytes({1, 2}), "runs past the end of the message"},
      {"fixed part cut off", bytes({0, 1, 0}), "record cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto message = parse_message(header(0, 1) + owner + c.record);
    ASSERT_FALSE(message.ok());
    EXPECT_NE(message.error().find(c.error), std::string::npos) << message.error();
  }
  // An empty TXT record (what many responders send for "no keys") is fine.
  auto empty_txt = parse_message(header(0, 1) + owner + fixed(16, 0));
  ASSERT_TRUE(empty_txt.ok()) << empty_txt.error();
  EXPECT_EQ(std::get<TxtData>(empty_txt.value().answers.at(0).data).strings.size(), 0u);
}

TEST(DnsMessage, ChainedQuestionsCostNoMoreThanTheirJumpCap) {
  // A 9,000-byte packet whose every question points at the one before: question n takes n jumps, so
  // reading them all took a number of steps that grows with the square of the packet.
  const int questions = 1 + (9000 - 12 - 13) / 6;
  Bytes wire = header(0, 0);
  wire[4] = static_cast<std::uint8_t>(questions >> 8);
  wire[5] = static_cast<std::uint8_t>(questions & 0xFF);
  wire = wire + labels({"x", "local"}) + bytes({0, 1, 0, 1});
  int previous = 12;
  for (int i = 1; i < questions; ++i) {
    const int at = static_cast<int>(wire.size());
    wire = wire + pointer(previous) + bytes({0, 1, 0, 1});
    previous = at;
  }
  ASSERT_EQ(wire.size(), 8995u);
  auto message = parse_message(wire);
  ASSERT_FALSE(message.ok()) << message.value().questions.size() << " questions read";
  EXPECT_EQ(message.error(), "name reached through more than 127 compression pointers");

  // Up to the cap the same chain reads, each question the same name.
  Bytes within(wire.begin(), wire.begin() + 12 + 13 + 6 * 127);
  within[4] = 0;
  within[5] = 128;
  auto read = parse_message(within);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read.value().questions.size(), 128u);
  EXPECT_EQ(read.value().questions.back().name.text(), "x.local.");
}

TEST(DnsMessage, WritesPlainNamesThatReadBackTheSame) {
  using namespace testing;
  DnsMessage message =
      response({ptr("adb-Z._adb-tls-pairing._tcp.local.")},
               {srv("adb-Z._adb-tls-pairing._tcp.local.", "Pixel.local.", 40000),
                txt("adb-Z._adb-tls-pairing._tcp.local.", {"", std::string(255, 't')}),
                address("Pixel.local.", "10.1.2.3"), address("Pixel.local.", "2001:db8::7")});
  message.header.id = 0x1234;
  message.questions = {DnsQuestion{name("Pixel.local."), record_type::kAaaa, kClassIn | 0x8000}};
  message.authorities = {address("Other.local.", "10.9.9.9")};
  auto wire = write_message(message);
  ASSERT_TRUE(wire.ok()) << wire.error();
  // Plain names: the owner name of the first answer follows the question whole, not as a pointer.
  const Bytes first_answer_owner = labels({"_adb-tls-pairing", "_tcp", "local"});
  const std::size_t after_question = 12 + labels({"Pixel", "local"}).size() + 4;
  EXPECT_TRUE(std::equal(first_answer_owner.begin(), first_answer_owner.end(),
                         wire.value().begin() + static_cast<std::ptrdiff_t>(after_question)));
  auto back = parse_message(wire.value());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back.value(), message);

  DnsMessage bad = response({txt("a.local.", {std::string(256, 't')})});
  EXPECT_FALSE(write_message(bad).ok());
  bad = response({ptr(std::string(64, 'x') + "._adb-tls-pairing._tcp.local.")});
  EXPECT_FALSE(write_message(bad).ok());
}

}  // namespace
}  // namespace tessavo::android::mdns
