#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "proxy/payload/gunzip.hpp"
#include "proxy/payload/request_payload.hpp"
#include "tests/unit/payload/fixtures.hpp"

namespace tessavo::payload {
namespace {

// A gzip stream of `size` zero bytes, made in slices so the test never holds the expanded data.
std::string zero_bomb(std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::string zeros(1 << 20, '\0'), out, chunk(1 << 16, '\0');
  std::size_t left = size;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    std::size_t slice = std::min(left, zeros.size());
    left -= slice;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(slice);
    do {
      stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
      stream.avail_out = static_cast<uInt>(chunk.size());
      deflate(&stream, flush);
      out.append(chunk.data(), chunk.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return out;
}

TEST(Gunzip, DecodesOneStreamAndChecksIt) {
  std::string text = "measurement";
  std::string gz = testing::gzip(text);
  auto decoded = gunzip(gz, 1 << 20);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), text);

  std::string corrupt_checksum = gz;
  corrupt_checksum[corrupt_checksum.size() - 5] ^= 1;
  struct Case {
    const char* name;
    std::string body;
  };
  const Case failures[] = {
      {"empty", ""},
      {"not gzip", "plain text"},
      {"truncated", gz.substr(0, gz.size() - 4)},
      {"bad checksum", corrupt_checksum},
  };
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    auto result = gunzip(c.body, 1 << 20);
    EXPECT_FALSE(result.ok());
    EXPECT_FALSE(result.over_budget());
    if (!result.ok()) {
      EXPECT_EQ(result.error().rfind("gzip: ", 0), 0u) << result.error();
    }
  }
}

TEST(Gunzip, StopsAtTheCap) {
  std::string bomb = zero_bomb(3 << 20);
  EXPECT_TRUE(gunzip(bomb, 3 << 20).ok());
  auto capped = gunzip(bomb, (3 << 20) - 1);
  ASSERT_FALSE(capped.ok());
  EXPECT_TRUE(capped.over_budget());
  EXPECT_EQ(capped.error(), "the gzip body decodes to more than " + std::to_string((3 << 20) - 1) + " bytes");
}

TEST(Gunzip, DefaultCapHoldsAgainstABomb) {
  // About 80 KB that would expand to 80 MiB.
  std::string bomb = zero_bomb(80u << 20);
  ASSERT_LT(bomb.size(), 200u << 10);
  RequestPayloadInput input;
  input.body = bomb;
  input.content_encoding = "gzip";
  RequestPayload out = decode_request_payload(input);
  EXPECT_FALSE(out.decoded_size.has_value());
  EXPECT_EQ(out.format, "binary");
}

}  // namespace
}  // namespace tessavo::payload
