// write_manifest_xml: indentation, escaping of attribute values only, childless elements, and text
// in CDATA sections that stay well-formed whatever the text holds.
#include "android/apk/manifest_xml_writer.hpp"

#include <gtest/gtest.h>

namespace tessavo::android::apk {
namespace {

ManifestNode element(std::string name, std::vector<std::pair<std::string, std::string>> attributes = {},
                     std::vector<ManifestNode> children = {}) {
  return ManifestNode{ManifestElement{std::move(name), std::move(attributes), std::move(children)}};
}

ManifestNode text(std::string value) {
  return ManifestNode{ManifestText{std::move(value)}};
}

std::string written(const ManifestNode& node, unsigned depth = 0) {
  std::string out = "prefix|";  // appended to, never replaced
  write_manifest_xml(node, out, depth);
  return out.substr(7);
}

TEST(ManifestXmlWriter, AttributeValuesAreEscapedAmpersandFirst) {
  struct Case {
    const char* value;
    const char* escaped;
  };
  const Case cases[] = {
      {"a&b<c>\"d", "a&amp;b&lt;c&gt;&quot;d"},
      {"&lt;", "&amp;lt;"},
      {"it's\ttabbed", "it's\ttabbed"},  // apostrophes and control characters stay
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(written(element("meta-data", {{"android:value", c.value}})),
              std::string("<meta-data android:value=\"") + c.escaped + "\"/>\n");
  }
}

TEST(ManifestXmlWriter, NamesAreWrittenAsTheyAre) {
  EXPECT_EQ(written(element("a<b", {{"c&d", "v"}})), "<a<b c&d=\"v\"/>\n");
}

TEST(ManifestXmlWriter, NestedElementsIndentTwoBlanksPerLevel) {
  const ManifestNode tree = element(
      "manifest", {{"package", "com.example"}},
      {element("application", {}, {element("activity", {{"android:name", ".Main"}}), element("service")})});
  EXPECT_EQ(written(tree),
            "<manifest package=\"com.example\">\n"
            "  <application>\n"
            "    <activity android:name=\".Main\"/>\n"
            "    <service/>\n"
            "  </application>\n"
            "</manifest>\n");
  EXPECT_EQ(written(element("e", {}, {element("f")}), 2), "    <e>\n      <f/>\n    </e>\n");
}

TEST(ManifestXmlWriter, TextGoesIntoCdataSplitWhereItHoldsTheEndMarker) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"plain <b>&</b>", "<![CDATA[plain <b>&</b>]]>"},
      {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
      {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
      {"]]", "<![CDATA[]]]]>"},
      {"", "<![CDATA[]]>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written(element("e", {}, {text(c.text)})), std::string("<e>\n  ") + c.written + "\n</e>\n");
  }
  EXPECT_EQ(written(text("t"), 1), "  <![CDATA[t]]>\n");
}

}  // namespace
}  // namespace tessavo::android::apk
