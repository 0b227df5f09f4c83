// checksum_apk and extract_manifest_from_apk through the dispatcher, on files the test writes: the
// answers, and every rejection text as the front end receives it.
#include "src/commands/apk_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "common/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/apk/aapt_fixture.hpp"
#include "tests/unit/apk/binary_xml_builder.hpp"
#include "tests/unit/apk/zip_builder.hpp"
#include "tests/unit/app/recording_reply.hpp"

namespace tessavo::commands {
namespace {

namespace fs = std::filesystem;
using android::apk::testing::build_zip;
using android::apk::testing::ZipItem;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
constexpr const char* kManifest =
    "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.example.cmd\" "
    "android:versionCode=\"3\" android:versionName=\"3.0\">\n"
    "  <application android:label=\"Cmd\">\n"
    "    <meta-data android:name=\"key\" android:value=\"a&amp;b\"/>\n"
    "  </application>\n"
    "</manifest>\n";

struct Answer {
  bool ok = false;
  Json value;
};

class ApkCommands : public ::testing::Test {
 protected:
  ApkCommands() {
    app::CommandTable table;
    add_apk_commands(table);
    dispatcher_ = std::make_unique<app::Dispatcher>(std::move(table), runtime_.executor());
  }

  Answer call(const std::string& name, Json args) {
    auto reply = std::make_shared<app::testing::RecordingReply>();
    EXPECT_TRUE(dispatcher_->dispatch(app::Invocation{name, std::move(args), {}, reply}));
    // Inline: answered before dispatch returns.
    auto answer = reply->now();
    EXPECT_TRUE(answer.has_value());
    return answer ? Answer{answer->ok, answer->value} : Answer{};
  }
  Answer checksum(const fs::path& path) { return call("checksum_apk", Json{{"apkPath", path.string()}}); }
  Answer manifest(const fs::path& path) {
    return call("extract_manifest_from_apk", Json{{"apkPath", path.string()}});
  }

  // The compiled manifest of an aapt-made APK, for archives the test lays out itself.
  std::string compiled_manifest() {
    const auto apk = android::apk::testing::aapt_package(dir_, kManifest, "compiled.apk");
    return android::apk::testing::run_tool(
               "python3",
               {"-c",
                "import sys, zipfile; "
                "sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read('AndroidManifest.xml'))",
                apk.string()})
        .out;
  }

  Runtime runtime_{1};
  std::unique_ptr<app::Dispatcher> dispatcher_;
  tessavo::testing::TempDir dir_;
};

std::string sha256sum(const fs::path& path) {
  return android::apk::testing::run_tool("sha256sum", {path.string()}).out.substr(0, 64);
}

TEST_F(ApkCommands, ChecksumMatchesSha256sum) {
  // Empty, one buffer exactly, one byte past it, several buffers.
  for (std::size_t size : {0, 8191, 8192, 8193, 100'000}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    const auto path = dir_.write("f" + std::to_string(size) + ".apk", bytes);
    Answer answer = checksum(path);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, sha256sum(path));
  }
  EXPECT_EQ(checksum(dir_.path() / "f0.apk").value,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(ApkCommands, SameBytesSameChecksumWhateverTheName) {
  const auto a = dir_.write("a.apk", "same bytes");
  const auto b = dir_.write("other/b.bin", "same bytes");
  const auto c = dir_.write("c.apk", "same bytes.");
  EXPECT_EQ(checksum(a).value, checksum(b).value);
  EXPECT_NE(checksum(a).value, checksum(c).value);
}

TEST_F(ApkCommands, ManifestOfARealApk) {
  const auto apk = android::apk::testing::aapt_package(dir_, kManifest);
  Answer answer = manifest(apk);
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(
      answer.value,
      std::string(kDeclaration) +
          "<manifest android:versionCode=\"3\" android:versionName=\"3.0\" android:compileSdkVersion=\"29\" "
          "android:compileSdkVersionCodename=\"10.0.0\" package=\"com.example.cmd\" "
          "platformBuildVersionCode=\"29\" platformBuildVersionName=\"10.0.0\">\n"
          "  <application android:label=\"Cmd\">\n"
          "    <meta-data android:name=\"key\" android:value=\"a&amp;b\"/>\n"
          "  </application>\n"
          "</manifest>\n");
}

TEST_F(ApkCommands, ManifestCompressedByEveryMethodReadsTheSame) {
  const std::string compiled = compiled_manifest();
  const auto reference = dir_.write("stored.apk", build_zip({{"AndroidManifest.xml", compiled}}));
  const Answer expected = manifest(reference);
  ASSERT_TRUE(expected.ok) << expected.value;
  for (std::uint16_t method : {8, 12, 93}) {
    SCOPED_TRACE(method);
    ZipItem item{"AndroidManifest.xml", compiled, method};
    item.data_descriptor = method == 8;
    const auto path =
        dir_.write("m" + std::to_string(method) + ".apk", build_zip({{"classes.dex", "dex"}, item}));
    EXPECT_EQ(manifest(path).value, expected.value);
  }
}

TEST_F(ApkCommands, ManifestWithoutRootIsTheDeclarationAlone) {
  android::apk::testing::BinaryXmlBuilder empty;
  const auto path = dir_.write("empty.apk", build_zip({{"AndroidManifest.xml", empty.build()}}));
  Answer answer = manifest(path);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, kDeclaration);
}

TEST_F(ApkCommands, RejectionTexts) {
  const std::string compiled = compiled_manifest();
  const std::string not_found = "AndroidManifest.xml not found in APK";
  const std::string no_zip =
      "Failed to read APK archive: not a zip archive: no end of central directory record";
  ZipItem encrypted{"AndroidManifest.xml", compiled, 8};
  encrypted.flags = 1;
  ZipItem lzma{"AndroidManifest.xml", compiled, 14};
  lzma.compressed = "lzma";
  ZipItem bad_crc{"AndroidManifest.xml", compiled, 8};
  bad_crc.crc = 0xDEADBEEF;
  std::string damaged_local = build_zip({{"AndroidManifest.xml", compiled}});
  damaged_local[1] = 'X';
  fs::create_directory(dir_.path() / "folder.apk");

  struct Case {
    const char* what;
    std::string file;  // empty: the path is used as it is
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"missing file", "", "", "Failed to open APK: No such file or directory (os error 2)"},
      {"folder", "folder.apk", "", "Failed to open APK: Is a directory (os error 21)"},
      {"empty file", "empty.apk", "", no_zip},
      {"text file named .apk", "text.apk", "this is not an APK\n", no_zip},
      {"no manifest", "none.apk", build_zip({{"classes.dex", "dex"}}), not_found},
      {"manifest in a folder", "folder-manifest.apk", build_zip({{"res/AndroidManifest.xml", compiled}}),
       not_found},
      {"manifest in another case", "case.apk", build_zip({{"androidmanifest.xml", compiled}}), not_found},
      {"encrypted manifest", "encrypted.apk", build_zip({encrypted}), not_found},
      {"unsupported method", "lzma.apk", build_zip({lzma}), not_found},
      {"damaged local header", "local.apk", damaged_local, not_found},
      {"wrong CRC", "crc.apk", build_zip({bad_crc}),
       fmt::format(
           "Failed to read manifest: CRC-32 mismatch: the data has {:08x}, the archive declares deadbeef",
           android::apk::testing::crc_of(compiled))},
      {"plain-text manifest", "plain.apk", build_zip({{"AndroidManifest.xml", kManifest}}),
       "Failed to parse APK manifest: NotBinaryXml: the document begins with chunk type 0x6d3c, not 0x0003"},
      {"truncated manifest", "cut.apk", build_zip({{"AndroidManifest.xml", compiled.substr(0, 64)}}),
       fmt::format(
           "Failed to parse APK manifest: ChunkOutOfBounds: chunk of type 0x0003 at offset 0 declares {} "
           "bytes, 64 remain",
           compiled.size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = dir_.path() / (c.file.empty() ? "missing.apk" : c.file);
    if (!c.file.empty() && !fs::is_directory(path)) dir_.write(c.file, c.content);
    Answer answer = manifest(path);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.expected);
  }

  Answer missing = checksum(dir_.path() / "missing.apk");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Failed to open file: No such file or directory (os error 2)");
  Answer folder = checksum(dir_.path() / "folder.apk");
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.value, "Failed to open file: Is a directory (os error 21)");
}

TEST_F(ApkCommands, MissingOrMistypedPathIsTheArgumentError) {
  for (const char* command : {"checksum_apk", "extract_manifest_from_apk"}) {
    for (const Json& args : {Json::object(), Json{{"apkPath", 5}}}) {
      SCOPED_TRACE(std::string(command) + " " + args.dump());
      Answer answer = call(command, args);
      EXPECT_FALSE(answer.ok);
      EXPECT_NE(answer.value.get<std::string>().find("invalid args `apkPath`"), std::string::npos)
          << answer.value;
    }
  }
}

}  // namespace
}  // namespace tessavo::commands
