// The zip reader over bytes in memory: every method it decodes, data descriptors, zip64, lookups by
// exact name, and each refusal with its text, caps included.
#include "android/apk/zip_archive.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>

#include "android/apk/entry_decoder.hpp"
#include "tests/unit/apk/zip_builder.hpp"

namespace tessavo::android::apk {
namespace {

using testing::build_zip;
using testing::ZipItem;
using testing::ZipLayout;

// What reading one entry comes to: its bytes, or the step that failed and its text.
std::string outcome(const std::string& zip, std::string_view name, std::uint64_t max_size = kMaxManifestSize,
                    const ZipLimits& limits = {}) {
  MemorySource source(zip);
  auto archive = ZipArchive::open(source, limits);
  if (!archive) return "open: " + archive.error();
  const ZipEntry* entry = archive.value().find(name);
  if (!entry) return "absent";
  auto location = archive.value().locate(*entry);
  if (!location) return "locate: " + location.error();
  auto bytes = archive.value().read(location.value(), max_size);
  if (!bytes) return "read: " + bytes.error();
  return bytes.value();
}

// Text and noise, so that every method has something to compress and something it cannot.
std::string sample(std::size_t size) {
  std::mt19937 random(7);
  std::string out;
  while (out.size() < size) {
    out += "<activity android:name=\".Main\" android:exported=\"true\"/>\n";
    for (int i = 0; i < 16; ++i) out += static_cast<char>(random());
  }
  out.resize(size);
  return out;
}

TEST(ZipArchive, EveryMethodReadsBackTheData) {
  for (std::uint16_t method : {kMethodStored, kMethodDeflate, kMethodBzip2, kMethodZstd}) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300'000}}) {
      SCOPED_TRACE(::testing::Message() << "method " << method << ", " << size << " bytes");
      const std::string data = sample(size);
      const std::string zip = build_zip({{"a.txt", "first"}, {"AndroidManifest.xml", data, method}});
      EXPECT_EQ(outcome(zip, "AndroidManifest.xml"), data);
    }
  }
}

TEST(ZipArchive, DataDescriptorSizesComeFromTheDirectory) {
  ZipItem item{"AndroidManifest.xml", sample(5000), kMethodDeflate};
  item.data_descriptor = true;
  EXPECT_EQ(outcome(build_zip({item, {"b", "after"}}), "AndroidManifest.xml"), item.data);
}

TEST(ZipArchive, Zip64RecordsAndExtraFields) {
  const std::string data = sample(10'000);
  const std::string zip =
      build_zip({{"x", "one"}, {"AndroidManifest.xml", data, kMethodDeflate}}, {true, ""});
  EXPECT_EQ(outcome(zip, "AndroidManifest.xml"), data);
  EXPECT_EQ(outcome(zip, "x"), "one");
}

TEST(ZipArchive, EndRecordIsFoundBehindTheLongestComment) {
  std::string comment(kMaxCommentLength, 'c');
  // A signature inside the comment, whose own comment length ("cc") fits but does not reach the end.
  comment.replace(100, 4, "PK\x05\x06");
  EXPECT_EQ(outcome(build_zip({{"AndroidManifest.xml", "m"}}, {false, comment}), "AndroidManifest.xml"), "m");
}

TEST(ZipArchive, LookupIsByTheExactName) {
  const std::string zip = build_zip({{"res/AndroidManifest.xml", "in a folder"},
                                     {"androidmanifest.xml", "lower case"},
                                     {"AndroidManifest.xml ", "trailing blank"}});
  EXPECT_EQ(outcome(zip, "AndroidManifest.xml"), "absent");
  EXPECT_EQ(outcome(zip, "res/AndroidManifest.xml"), "in a folder");
}

TEST(ZipArchive, EntryFailuresNameTheirCause) {
  const std::string data = sample(4000);
  auto item = [&](std::uint16_t method = kMethodDeflate) { return ZipItem{"m", data, method}; };
  struct Case {
    const char* what;
    ZipItem item;
    std::string expected;
  };
  std::vector<Case> cases;
  {
    ZipItem bad_crc = item();
    bad_crc.crc = 0x12345678;
    cases.push_back({"wrong CRC", bad_crc,
                     fmt::format("read: CRC-32 mismatch: the data has {:08x}, the archive declares 12345678",
                                 testing::crc_of(data))});
  }
  {
    ZipItem encrypted = item();
    encrypted.flags = 0x0001;
    cases.push_back({"encrypted", encrypted, "locate: the entry is encrypted"});
    encrypted.flags = 0x0040;
    cases.push_back({"strongly encrypted", encrypted, "locate: the entry is encrypted"});
  }
  {
    ZipItem lzma = item();
    lzma.method = 14;
    lzma.compressed = "whatever";
    cases.push_back({"LZMA", lzma, "locate: unsupported compression method 14"});
  }
  {
    ZipItem renamed = item();
    renamed.local_name = "n";
    cases.push_back(
        {"local header of another name", renamed, "locate: the local header names another entry"});
  }
  {
    ZipItem too_big = item();
    too_big.declared_size = kMaxManifestSize + 1;
    cases.push_back({"declared size past the cap", too_big,
                     fmt::format("read: the entry declares {} bytes, more than the limit of {}",
                                 kMaxManifestSize + 1, kMaxManifestSize)});
  }
  {
    ZipItem bomb{"m", std::string(4 << 20, '\0'), kMethodDeflate};
    bomb.declared_size = 1000;
    cases.push_back(
        {"output past the declared size", bomb, "read: the data decompresses to more than 1000 bytes"});
  }
  {
    ZipItem short_data = item();
    short_data.declared_size = data.size() + 1;
    cases.push_back({"output short of the declared size", short_data,
                     fmt::format("read: the data decompresses to {} bytes, not the {} the archive declares",
                                 data.size(), data.size() + 1)});
  }
  {
    ZipItem cut = item();
    cut.compressed = testing::raw_deflate(data).substr(0, 100);
    cases.push_back({"deflate stream cut short", cut, "read: the deflate data ends early"});
    cut.method = kMethodBzip2;
    cut.compressed = testing::bzip2(data).substr(0, 100);
    cases.push_back({"bzip2 stream cut short", cut, "read: the bzip2 data ends early"});
    cut.method = kMethodZstd;
    cut.compressed = testing::zstd(data).substr(0, 100);
    cases.push_back({"zstd stream cut short", cut, "read: the zstd data ends early"});
  }
  {
    ZipItem garbage = item();
    garbage.compressed = std::string("\xff\xff\xff\xff", 4);
    cases.push_back({"damaged deflate data", garbage, "read: invalid deflate data (invalid block type)"});
  }
  {
    ZipItem stored = item(kMethodStored);
    stored.declared_size = data.size() - 1;
    cases.push_back({"stored sizes differ", stored, "read: a stored entry whose sizes differ"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(build_zip({{"first", "x"}, c.item}), "m"), c.expected);
  }
}

TEST(ZipArchive, DamagedLocalHeaderIsRefusedWhenLocated) {
  std::string zip = build_zip({{"AndroidManifest.xml", "data"}});
  zip[0] = 'X';
  EXPECT_EQ(outcome(zip, "AndroidManifest.xml"), "locate: damaged local header");
}

TEST(ZipArchive, ArchiveFailuresNameTheirCause) {
  const std::string good = build_zip({{"a", "1"}, {"b", "2"}});
  const std::size_t directory_offset = good.find("PK\x01\x02");
  struct Case {
    const char* what;
    std::string zip;
    std::string expected;
    ZipLimits limits = {};
  };
  std::string truncated_directory = good;
  truncated_directory.erase(directory_offset + 10, 30);
  std::string outside = good;  // the directory's offset points past the end record
  outside[outside.size() - 6] = '\x7f';
  std::string spanned = good;
  spanned[spanned.size() - 18] = 1;  // this disk's number
  ZipLimits two_entries;
  two_entries.max_entries = 1;
  ZipLimits short_names;
  short_names.max_name_length = 3;
  ZipLimits small_directory;
  small_directory.max_directory_size = 50;
  const std::vector<Case> cases = {
      {"empty file", "", "open: not a zip archive: no end of central directory record"},
      {"text file", "<manifest package=\"x\"/>\n",
       "open: not a zip archive: no end of central directory record"},
      {"directory cut short", truncated_directory, "open: the central directory lies outside the archive"},
      {"directory offset past its end", outside, "open: the central directory lies outside the archive"},
      {"spanned archive", spanned, "open: spanned (multi-disk) archives are not supported"},
      {"duplicate names", build_zip({{"a", "1"}, {"a", "2"}}), "open: duplicate entry name \"a\""},
      {"more entries than allowed", good,
       "open: the central directory lists 2 entries, more than the limit of 1", two_entries},
      {"directory larger than allowed", good,
       "open: the central directory of 94 bytes is larger than the limit of 50", small_directory},
      {"name longer than allowed", build_zip({{"long", "1"}}),
       "open: entry 1 has a name of 4 bytes, longer than the limit of 3", short_names},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(outcome(c.zip, "a", kMaxManifestSize, c.limits), c.expected);
  }
}

TEST(ZipArchive, CountsAreCheckedAgainstTheDirectoryBeforeAnythingIsReserved) {
  // An end record claiming 65534 entries in a 94-byte directory.
  std::string zip = build_zip({{"a", "1"}, {"b", "2"}});
  for (std::size_t from_end : {14, 12}) {
    zip[zip.size() - from_end] = '\xfe';
    zip[zip.size() - from_end + 1] = '\xff';
  }
  EXPECT_EQ(outcome(zip, "a"), "open: a central directory of 94 bytes cannot hold 65534 entries");
}

TEST(EntryDecoder, PiecesOfOneByteGiveTheSameOutput) {
  const std::string data = sample(20'000);
  for (std::uint16_t method : {kMethodDeflate, kMethodBzip2, kMethodZstd}) {
    SCOPED_TRACE(method);
    const std::string compressed = testing::compress(method, data);
    auto decoder = EntryDecoder::create(method, data.size());
    ASSERT_TRUE(decoder.ok());
    for (char c : compressed) ASSERT_TRUE(decoder.value().feed(std::string_view(&c, 1)).ok());
    EXPECT_TRUE(decoder.value().finish().ok());
    EXPECT_EQ(decoder.value().output(), data);
  }
}

// 1000 bytes as a zstd frame of the given window, streamed so that the compressor does not know the
// size and keeps the window it was given.
std::string zstd_frame_with_window(int window_log) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
  std::string data(1000, 'a'), out(ZSTD_compressBound(data.size()) + 64, '\0');
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  ZSTD_inBuffer input{data.data(), data.size(), 0};
  ZSTD_compressStream2(context, &output, &input, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  EXPECT_EQ(ZSTD_compressStream2(context, &output, &none, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  out.resize(output.pos);
  return out;
}

std::string zstd_outcome(const std::string& frame, std::uint64_t limit) {
  auto decoder = EntryDecoder::create(kMethodZstd, limit);
  if (auto fed = decoder.value().feed(frame); !fed) return fed.error();
  if (auto finished = decoder.value().finish(); !finished) return finished.error();
  return decoder.value().output();
}

TEST(EntryDecoder, ZstdWindowIsCappedByTheOutputLimit) {
  // 8 MiB is what zstd's levels use for streamed frames: allowed whatever the output.
  EXPECT_EQ(zstd_outcome(zstd_frame_with_window(23), 1000), std::string(1000, 'a'));
  // A 128 MiB window for 1000 bytes of output is a request for memory the output can never need.
  const std::string wide = zstd_frame_with_window(27);
  EXPECT_EQ(zstd_outcome(wide, 1000), "invalid zstd data (Frame requires too much memory for decoding)");
  EXPECT_EQ(zstd_outcome(wide, 100u << 20).size(), 1000u);
}

}  // namespace
}  // namespace tessavo::android::apk
