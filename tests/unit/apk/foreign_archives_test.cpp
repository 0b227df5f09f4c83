// Archives from another zip implementation (Python's zipfile, streaming: every entry with a data
// descriptor) read by ours, and the test's zip64 layout checked by Python to be one it reads too.
#include <gtest/gtest.h>

#include "android/apk/zip_archive.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/unit/apk/aapt_fixture.hpp"
#include "tests/unit/apk/zip_builder.hpp"

namespace tessavo::android::apk {
namespace {

constexpr const char* kData = "bytes(range(256)) * 64 + b'<manifest package=\"x\"/>' * 500";

TEST(ForeignArchives, PythonZipfileStreamedArchive) {
  // Written to a pipe, zipfile cannot seek back: sizes and CRCs follow the data.
  const std::string script =
      std::string("import sys, zipfile\n") + "data = " + kData +
      "\n"
      "with zipfile.ZipFile(sys.stdout.buffer, 'w') as z:\n"
      "    z.comment = b'written by zipfile'\n"
      "    for name, method in [('stored', zipfile.ZIP_STORED), ('deflated', "
      "zipfile.ZIP_DEFLATED), ('bzip2', zipfile.ZIP_BZIP2), ('lzma', zipfile.ZIP_LZMA)]:\n"
      "        z.writestr(name, data, compress_type=method)\n";
  const std::string zip = testing::run_tool("python3", {"-c", script}).out;
  const std::string data =
      testing::run_tool("python3", {"-c", std::string("import sys; sys.stdout.buffer.write(") + kData + ")"})
          .out;

  MemorySource source(zip);
  auto archive = ZipArchive::open(source);
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_EQ(archive.value().entries().size(), 4u);
  for (const char* name : {"stored", "deflated", "bzip2"}) {
    SCOPED_TRACE(name);
    const ZipEntry* entry = archive.value().find(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->flags & kFlagDataDescriptor);
    auto location = archive.value().locate(*entry);
    ASSERT_TRUE(location.ok()) << location.error();
    auto bytes = archive.value().read(location.value(), kMaxManifestSize);
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(bytes.value(), data);
  }
  auto lzma = archive.value().locate(*archive.value().find("lzma"));
  ASSERT_FALSE(lzma.ok());
  EXPECT_EQ(lzma.error(), "unsupported compression method 14");
}

TEST(ForeignArchives, PythonReadsTheTestsZip64Layout) {
  tessavo::testing::TempDir dir;
  const auto path = dir.write("zip64.zip", testing::build_zip({{"x", "one"}, {"y", "two", 8}}, {true, ""}));
  const std::string check =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "print(','.join(n + '=' + z.read(n).decode() for n in z.namelist()))\n";
  EXPECT_EQ(testing::run_tool("python3", {"-c", check, path.string()}).out, "x=one,y=two\n");
}

}  // namespace
}  // namespace tessavo::android::apk
