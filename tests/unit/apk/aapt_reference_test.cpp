// APKs made by aapt: the decoded manifest tree against aapt's own dump of it, and the manifest text
// the command answers for them.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <map>

#include "android/apk/binary_xml.hpp"
#include "android/apk/manifest_extraction.hpp"
#include "android/apk/zip_archive.hpp"
#include "tests/unit/apk/aapt_fixture.hpp"

namespace tessavo::android::apk {
namespace {

using testing::DumpElement;

// Enums, flags, booleans, references, theme attributes, colours, floats, dimensions, fractions,
// negative numbers, non-ASCII text and the characters that need escaping.
constexpr const char* kReferenceManifest = R"(<?xml version="1.0" encoding="utf-8"?>
<manifest xmlns:android="http://schemas.android.com/apk/res/android"
    package="com.example.reference" android:versionCode="2147483647"
    android:versionName="2.0 &amp; &lt;beta&gt; &quot;q&quot; 'a'" android:installLocation="auto">
  <uses-sdk android:minSdkVersion="21" android:targetSdkVersion="29"/>
  <uses-permission android:name="android.permission.INTERNET"/>
  <uses-feature android:glEsVersion="0x00020000" android:required="false"/>
  <supports-screens android:anyDensity="true" android:requiresSmallestWidthDp="600"/>
  <application android:label="Démo ✓ 😀" android:icon="@android:drawable/sym_def_app_icon"
      android:debuggable="true" android:allowBackup="false">
    <meta-data android:name="com.example.STRING" android:value="abc"/>
    <meta-data android:name="com.example.INT" android:value="-123"/>
    <meta-data android:name="com.example.FLOAT" android:value="1.5"/>
    <meta-data android:name="com.example.BOOL" android:value="false"/>
    <meta-data android:name="com.example.COLOR" android:value="#ff00ff00"/>
    <meta-data android:name="com.example.RGB" android:value="#123456"/>
    <meta-data android:name="com.example.REF" android:resource="@android:string/ok"/>
    <activity android:name=".Main" android:exported="true" android:launchMode="singleTask"
        android:screenOrientation="portrait" android:configChanges="orientation|keyboardHidden|screenSize"
        android:windowSoftInputMode="adjustResize|stateHidden" android:theme="?android:attr/windowBackground">
      <layout android:defaultWidth="600dp" android:defaultHeight="25%" android:gravity="top|end"
          android:minWidth="12.5sp"/>
      <intent-filter android:priority="-5">
        <action android:name="android.intent.action.MAIN"/>
        <category android:name="android.intent.category.LAUNCHER"/>
        <data android:scheme="https" android:host="example.com" android:port="8443"/>
      </intent-filter>
    </activity>
    <provider android:name=".Files" android:authorities="com.example.files" android:exported="false"/>
    <service android:name=".Sync" android:process=":sync" android:permission="android.permission.BIND_JOB_SERVICE"/>
  </application>
</manifest>
)";

// aapt's printed value as the decoder renders it. Strings are unescaped; integers, booleans, hex,
// colours and references follow the rules below; the float, dimension and fraction values of the
// manifest above are given by hand.
std::string as_rendered(std::string aapt) {
  if (aapt.rfind('"', 0) == 0) {
    std::string text;
    for (std::size_t i = 1; i < aapt.size() && aapt[i] != '"'; ++i) {
      if (aapt[i] == '\\' && i + 1 < aapt.size()) {
        ++i;
        text += aapt[i] == 'n' ? '\n' : aapt[i];
      } else {
        text += aapt[i];
      }
    }
    return text;
  }
  if (auto raw = aapt.find(" (Raw: "); raw != std::string::npos) aapt.resize(raw);
  if (aapt[0] == '@' || aapt[0] == '?') return aapt;
  static const std::map<std::string, std::string> kByHand = {
      {"(type 0x4)0x3fc00000", "1.5"},
      {"(type 0x5)0x25801", "600.0dp"},
      {"(type 0x5)0x6400022", "12.5sp"},
      {"(type 0x6)0x20000030", "25.0%"},
  };
  if (auto known = kByHand.find(aapt); known != kByHand.end()) return known->second;
  unsigned type = 0;
  unsigned long data = 0;
  if (std::sscanf(aapt.c_str(), "(type 0x%x)0x%lx", &type, &data) != 2) {
    ADD_FAILURE() << "aapt value not understood: " << aapt;
    return aapt;
  }
  switch (type) {
    case 0x10:
      return std::to_string(static_cast<std::int32_t>(data));
    case 0x11:
      return fmt::format("0x{:x}", data);
    case 0x12:
      return data ? "true" : "false";
    case 0x1c:
      return fmt::format("#{:08x}", data);
    case 0x1d:
      return fmt::format("#{:06x}", data & 0xFFFFFF);
    default:
      ADD_FAILURE() << "no rule for aapt value " << aapt;
      return aapt;
  }
}

void expect_same(const ManifestNode& ours, const DumpElement& theirs, const std::string& path) {
  const auto* element = std::get_if<ManifestElement>(&ours.value);
  ASSERT_NE(element, nullptr) << path << ": a text node where aapt has <" << theirs.name << ">";
  const std::string here = path + "/" + theirs.name;
  EXPECT_EQ(element->name, theirs.name) << path;
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& [name, value] : theirs.attributes) expected.emplace_back(name, as_rendered(value));
  EXPECT_EQ(element->attributes, expected) << here;
  ASSERT_EQ(element->children.size(), theirs.children.size()) << here;
  for (std::size_t i = 0; i < theirs.children.size(); ++i)
    expect_same(element->children[i], theirs.children[i], here);
}

ManifestDocument decode_apk(const std::filesystem::path& apk) {
  auto file = FileSource::open(apk.string());
  auto archive = ZipArchive::open(file.value());
  EXPECT_TRUE(archive.ok()) << archive.error();
  auto location = archive.value().locate(*archive.value().find("AndroidManifest.xml"));
  auto bytes = archive.value().read(location.value(), kMaxManifestSize);
  auto decoded = decode_binary_xml(bytes.value());
  if (auto* error = std::get_if<BinaryXmlError>(&decoded)) ADD_FAILURE() << debug_text(*error);
  return std::get<ManifestDocument>(decoded);
}

TEST(AaptReference, DecodedTreeMatchesAaptsDump) {
  tessavo::testing::TempDir dir;
  const auto apk = testing::aapt_package(dir, kReferenceManifest);
  const DumpElement dump = testing::aapt_xmltree(apk);
  ASSERT_EQ(dump.children.size(), 1u);
  const ManifestDocument ours = decode_apk(apk);
  ASSERT_TRUE(ours.root.has_value());
  expect_same(*ours.root, dump.children[0], "");
}

TEST(AaptReference, ChildlessManifestIsOneSelfClosedLine) {
  tessavo::testing::TempDir dir;
  const auto apk = testing::aapt_package(
      dir,
      "<manifest xmlns:android=\"http://schemas.android.com/apk/res/android\" package=\"com.example.small\" "
      "android:versionCode=\"7\" android:versionName=\"1.2\"/>\n");
  auto text = extract_manifest_from_apk(apk.string());
  ASSERT_TRUE(text.ok()) << text.error();
  // aapt adds the compile SDK and platform attributes of its framework (API 29).
  EXPECT_EQ(
      text.value(),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<manifest android:versionCode=\"7\" android:versionName=\"1.2\" android:compileSdkVersion=\"29\" "
      "android:compileSdkVersionCodename=\"10.0.0\" package=\"com.example.small\" "
      "platformBuildVersionCode=\"29\" platformBuildVersionName=\"10.0.0\"/>\n");
}

}  // namespace
}  // namespace tessavo::android::apk
