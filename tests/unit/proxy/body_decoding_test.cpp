#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/utf8.hpp"
#include "proxy/body_decoding.hpp"
#include "tests/support/crafted_bodies.hpp"

namespace tessavo::proxy {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using tessavo::testing::zstd_frame_claiming_window;

// Fixtures were made with the gzip, brotli and zstd command-line tools (and zlib for "deflate").
std::string fixture(const std::string& name) {
  const char* root = std::getenv("TESSAVO_SOURCE_DIR");
  const std::string path = std::string(root ? root : ".") + "/tests/unit/proxy/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Response record(const Headers& headers, const std::string& body, std::uint16_t status = 200) {
  Entry entry = new_capture_entry("GET", "https://h/");
  decode_body_by_encoding(entry, status, headers, body);
  return entry.response;
}

TEST(ChooseBodyEncoding, FirstWordThatTheTextContains) {
  const std::pair<const char*, BodyEncoding> cases[] = {
      {"gzip", BodyEncoding::gzip},     {"x-gzip", BodyEncoding::gzip},   {"GZIP", BodyEncoding::none},
      {"gzip, br", BodyEncoding::gzip}, {"br, gzip", BodyEncoding::gzip}, {"br", BodyEncoding::brotli},
      {"zstd", BodyEncoding::zstd},     {"deflate", BodyEncoding::none},  {"identity", BodyEncoding::none},
      {"", BodyEncoding::none},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(choose_body_encoding(text), expected) << text;
}

TEST(DecodeBodyByEncoding, EachEncodingOfARealBody) {
  const std::string json = fixture("hit.json");
  struct Case {
    const char* encoding;
    const char* file;
  };
  const Case cases[] = {{"gzip", "hit.json.gz"}, {"br", "hit.json.br"}, {"zstd", "hit.json.zst"}};
  for (const auto& c : cases) {
    const std::string body = fixture(c.file);
    ASSERT_LT(body.size(), json.size());
    const Response response =
        record({{"Content-Type", "application/json"}, {"Content-Encoding", c.encoding}}, body);
    EXPECT_EQ(response.body_size, static_cast<std::int64_t>(body.size())) << c.encoding;
    EXPECT_EQ(response.content.size, static_cast<std::int64_t>(json.size())) << c.encoding;
    EXPECT_EQ(response.content.text, json) << c.encoding;
    EXPECT_EQ(response.content.mime_type, "application/json");
    EXPECT_FALSE(response.content.comment.has_value());
  }
}

TEST(DecodeBodyByEncoding, BodiesRecordedAsReceived) {
  const std::string gz = fixture("hit.json.gz");
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  struct Case {
    const char* name;
    const char* encoding;
    std::string body;
  };
  const Case cases[] = {
      {"capitalised GZIP", "GZIP", gz},
      {"deflate is not undone", "deflate", fixture("hit.json.zz")},
      {"gzip listed before br on a gzip body that is really br", "gzip, br", fixture("hit.json.br")},
      {"truncated gzip", "gzip", gz.substr(0, gz.size() - 10)},
      {"corrupt brotli", "br", "not brotli at all"},
      {"truncated zstd", "zstd", fixture("hit.json.zst").substr(0, 40)},
      {"gzip with trailing garbage", "gzip", gz + "garbage"},
      {"png without encoding", "", png},
  };
  for (const auto& c : cases) {
    const Response response = record({{"content-encoding", c.encoding}}, c.body);
    EXPECT_EQ(response.content.size, response.body_size) << c.name;
    EXPECT_EQ(response.content.size, static_cast<std::int64_t>(c.body.size())) << c.name;
    if (is_valid_utf8(c.body)) {
      EXPECT_EQ(response.content.text, c.body) << c.name;
    } else {
      EXPECT_FALSE(response.content.text.has_value()) << c.name;
    }
    EXPECT_FALSE(response.content.comment.has_value()) << c.name;
  }
}

TEST(DecodeBodyByEncoding, ConcatenatedGzipMembersAreAllDecoded) {
  const std::string gz = fixture("hit.json.gz");
  const Response response = record({{"content-encoding", "gzip"}}, gz + gz);
  EXPECT_EQ(response.content.text, fixture("hit.json") + fixture("hit.json"));
}

// A body may decode to 100 bytes per encoded byte and 1 MiB whatever the ratio, at most 32 MiB.
std::string limit_text(std::size_t encoded_size) {
  return std::to_string(std::min<std::size_t>(100 * encoded_size + (1 << 20), kMaxDecodedBodyBytes));
}

TEST(DecodeBodyByEncoding, BombsOverTheLimitKeepTheRawBody) {
  // Each fixture decodes to 40,000,000 zero bytes from at most 38,845: past both limits.
  for (const auto& [encoding, file] : {std::pair{"gzip", "zeros-40MiB.gz"}, std::pair{"br", "zeros-40MiB.br"},
                                       std::pair{"zstd", "zeros-40MiB.zst"}}) {
    const std::string body = fixture(file);
    const Response response = record({{"content-encoding", encoding}}, body);
    EXPECT_EQ(response.content.size, static_cast<std::int64_t>(body.size())) << encoding;
    ASSERT_TRUE(response.content.comment.has_value()) << encoding;
    EXPECT_EQ(*response.content.comment, std::string("not decoded: the ") + encoding +
                                             " body decodes to more than " + limit_text(body.size()) +
                                             " bytes; recorded as received");
    Entry entry;
    entry.response = response;
    EXPECT_TRUE(to_json(entry)["response"]["content"].contains("comment"));
  }
  // Under a larger limit the same body decodes.
  const auto decoded = decode_body(BodyEncoding::zstd, fixture("zeros-40MiB.zst"), 40'000'000);
  ASSERT_TRUE(decoded.decoded.has_value());
  EXPECT_EQ(decoded.decoded->size(), 40'000'000u);
  EXPECT_FALSE(decoded.over_limit);
}

// Under the 32 MiB ceiling but far past the ratio: 2 MiB of zeros in about 2 KB of gzip. 1 MiB
// decodes whatever the ratio.
TEST(DecodeBodyByEncoding, RatioLimitHoldsUnderTheCeiling) {
  const std::string body = fixture("zeros-2MiB.gz");
  const Response response = record({{"content-encoding", "gzip"}}, body);
  EXPECT_EQ(response.content.size, static_cast<std::int64_t>(body.size()));
  ASSERT_TRUE(response.content.comment.has_value());
  EXPECT_NE(response.content.comment->find(limit_text(body.size())), std::string::npos)
      << *response.content.comment;
  const Response small = record({{"content-encoding", "gzip"}}, fixture("zeros-1MiB.gz"));
  EXPECT_EQ(small.content.size, 1 << 20);
  EXPECT_EQ(small.content.comment.value_or("").find("not decoded"), std::string::npos);
}

// The text keeps at most 200 bytes per byte that arrived, plus 4 KiB, and 4 MiB in all, counted as
// the entry's JSON writes it; `size` stays the decoded length.
TEST(DecodeBodyByEncoding, TextKeptInProportionToTheBody) {
  const std::string zeros_gz = fixture("zeros-1MiB.gz");  // 1,051 bytes
  const std::size_t zeros_kept = 200 * zeros_gz.size() + 4096;
  struct Case {
    const char* name;
    const char* encoding;
    std::string body;
    std::int64_t size;
    std::string text;
    std::string comment;
  };
  const Case cases[] = {
      // Each zero byte takes six in JSON ("\u0000").
      {"a megabyte of zeros in 1 KB of gzip", "gzip", zeros_gz, 1 << 20, std::string(zeros_kept / 6, '\0'),
       "text cut: a 1051-byte body keeps at most " + std::to_string(zeros_kept) + " bytes of text"},
      {"5 MiB of text as it came", "", std::string(5 << 20, 'a'), 5 << 20, std::string(4 << 20, 'a'),
       "text cut: a 5242880-byte body keeps at most 4194304 bytes of text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Response response = record({{"content-encoding", c.encoding}}, c.body);
    EXPECT_EQ(response.body_size, static_cast<std::int64_t>(c.body.size()));
    EXPECT_EQ(response.content.size, c.size);
    EXPECT_TRUE(response.content.text == c.text) << response.content.text.value_or("(none)").size();
    EXPECT_EQ(response.content.comment, c.comment);
  }
}

// The window a zstd body may claim follows what it may decode to: 8 MiB always (what a streamed
// frame of level 1 to 19 asks for), more only as far as the body's limit reaches.
TEST(DecodeBodyByEncoding, ZstdWindowFollowsTheDecodedSizeLimit) {
  struct Case {
    int window_log;
    std::size_t max_decoded;
    bool decodes;
  };
  const Case cases[] = {
      {23, 1 << 20, true},
      {24, 1 << 20, false},
      {25, 16u << 20, false},
      {25, 32u << 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "window 2^" << c.window_log << ", limit " << c.max_decoded);
    const auto result =
        decode_body(BodyEncoding::zstd, zstd_frame_claiming_window(c.window_log, "hello"), c.max_decoded);
    EXPECT_EQ(result.decoded, c.decodes ? std::optional<std::string>("hello") : std::nullopt);
    EXPECT_EQ(result.over_limit, !c.decodes);
  }
  // The small body's limit is 1 MiB and a little: a 32 MiB window is refused, and the entry says why.
  const std::string frame = zstd_frame_claiming_window(25, "hello");
  const Response response = record({{"content-encoding", "zstd"}}, frame);
  EXPECT_EQ(response.content.size, static_cast<std::int64_t>(frame.size()));
  EXPECT_EQ(response.content.comment,
            "not decoded: the zstd body asks for a window of more than 8388608 bytes; recorded as received");
}

TEST(DecodeBodyByEncoding, EmptyBodyIsEmptyTextWhateverTheEncoding) {
  const Response response = record({{"content-encoding", "gzip"}}, "");
  EXPECT_EQ(response.content.size, 0);
  EXPECT_EQ(response.content.text, "");
  EXPECT_EQ(response.body_size, 0);
}

TEST(DecodeBodyByEncoding, HeadersStatusAndContentType) {
  const Headers headers = {
      {"X-Trace", "a\tb"},           {"Set-Cookie", "caf\xC3\xA9"},      {"Content-Type", "text/plain"},
      {"content-type", "text/html"}, {"X-Ctl", std::string("a\x01", 2)},
  };
  const Response response = record(headers, "hello", 404);
  EXPECT_EQ(response.status, 404);
  EXPECT_EQ(response.status_text, "Not Found");
  EXPECT_EQ(response.headers,
            (std::vector<Header>{
                {"x-trace", "a\tb"}, {"content-type", "text/plain"}, {"content-type", "text/html"}}));
  EXPECT_EQ(response.content.mime_type, "text/plain");
  EXPECT_EQ(response.content.text, "hello");
  EXPECT_EQ(response.headers_size, -1);

  EXPECT_EQ(record({{"Content-Type", "text/\x7f"}, {"Content-Type", "text/plain"}}, "x").content.mime_type,
            "")
      << "the first content-type decides even when it is not printable";
  EXPECT_EQ(record({}, "x").content.mime_type, "");
  EXPECT_EQ(record({}, "x", 299).status_text, "");
  EXPECT_EQ(record({}, "x", 200).status_text, "OK");
}

}  // namespace
}  // namespace tessavo::proxy
