// Reading the device's application list and page listing into the records the front end gets.
#include "ios/webinspector/webview_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tessavo::ios::webinspector {
namespace {

Plist xml(const std::string& body) {
  auto parsed =
      parse_plist("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>");
  EXPECT_TRUE(parsed.ok()) << body;
  return parsed.ok() ? std::move(parsed).value() : new_dict();
}

TEST(WebviewRecords, ApplicationsKeepTheDevicesOrderAndTolerateOddEntries) {
  Plist report =
      xml("<dict><key>WIRApplicationDictionaryKey</key><dict>"
          "<key>PID:9</key><dict><key>WIRApplicationNameKey</key><string>Safari</string>"
          "<key>WIRApplicationBundleIdentifierKey</key><string>com.apple.mobilesafari</string>"
          "<key>WIRIsApplicationProxyKey</key><false/></dict>"
          "<key>PID:3</key><dict><key>WIRApplicationNameKey</key><integer>7</integer>"
          "<key>WIRIsApplicationProxyKey</key><true/></dict>"
          "<key>PID:5</key><string>not a dictionary</string>"
          "<key>PID:1</key><dict><key>WIRIsApplicationProxyKey</key><string>yes</string></dict>"
          "</dict></dict>");
  EXPECT_EQ(
      dump_json(to_json(applications_of_report(report.get()))),
      R"([{"id":"PID:9","name":"Safari","bundle_id":"com.apple.mobilesafari","is_proxy":false,"pages":[]},)"
      R"({"id":"PID:3","name":null,"bundle_id":null,"is_proxy":true,"pages":[]},)"
      R"({"id":"PID:5","name":null,"bundle_id":null,"is_proxy":false,"pages":[]},)"
      R"({"id":"PID:1","name":null,"bundle_id":null,"is_proxy":false,"pages":[]}])");
}

TEST(WebviewRecords, NoApplicationDictionaryMeansNoApplications) {
  for (const char* report : {"<dict/>", "<dict><key>WIRApplicationDictionaryKey</key><dict/></dict>",
                             "<dict><key>WIRApplicationDictionaryKey</key><array/></dict>"}) {
    EXPECT_TRUE(applications_of_report(xml(report).get()).empty()) << report;
  }
}

TEST(WebviewRecords, PagesComeInListingOrderUnderTheApplicationTheListingNames) {
  const std::string pages =
      "<key>WIRListingKey</key><dict>"
      "<key>7</key><dict><key>WIRPageIdentifierKey</key><integer>7</integer>"
      "<key>WIRTitleKey</key><string>Checkout</string><key>WIRURLKey</key><string>https://shop.example/pay</"
      "string></dict>"
      "<key>junk</key><string>skipped</string>"
      "<key>2</key><dict><key>WIRPageIdentifierKey</key><integer>2</integer>"
      "<key>WIRTitleKey</key><false/></dict>"
      "</dict>";
  const std::string expected =
      R"({"id":"PID:1","name":"App","bundle_id":null,"is_proxy":false,"pages":[)"
      R"({"app_id":"PID:1","page_id":7,"title":"Checkout","url":"https://shop.example/pay"},)"
      R"({"app_id":"PID:1","page_id":2,"title":null,"url":null}]})";
  // Named by the listing, or named by nothing (then it can only be the application asked).
  for (const std::string& named :
       {std::string("<key>WIRApplicationIdentifierKey</key><string>PID:1</string>"),
        std::string("<key>WIRApplicationIdentifierKey</key><integer>1</integer>"), std::string()}) {
    Plist listing = xml("<dict>" + named + pages + "</dict>");
    auto found = pages_of_listing(listing.get(), "PID:1");
    ASSERT_TRUE(found.has_value()) << named;
    EXPECT_EQ(dump_json(to_json(WebviewApp{"PID:1", "App", std::nullopt, false, *found})), expected) << named;
  }
  // Another application's listing, answering an earlier request, is not this one's.
  Plist other =
      xml("<dict><key>WIRApplicationIdentifierKey</key><string>PID:other</string>" + pages + "</dict>");
  EXPECT_FALSE(pages_of_listing(other.get(), "PID:1").has_value());
  for (const char* empty : {"<dict/>", "<dict><key>WIRListingKey</key><string>x</string></dict>"}) {
    auto none = pages_of_listing(xml(empty).get(), "PID:1");
    ASSERT_TRUE(none.has_value()) << empty;
    EXPECT_TRUE(none->empty()) << empty;
  }
}

TEST(WebviewRecords, PageIdentifiersAreTheLow32BitsOfANonNegativeInteger) {
  struct Case {
    const char* value;  // the XML element, or empty for a missing member
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"<integer>0</integer>", 0},
      {"<integer>4294967295</integer>", 4294967295u},
      {"<integer>4294967301</integer>", 5},
      {"<integer>-1</integer>", 0},
      {"<integer>-4294967295</integer>", 0},
      {"<string>3</string>", 0},
      {"<real>3.0</real>", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    const std::string value = c.value;
    Plist page = xml("<dict>" + (value.empty() ? "" : "<key>WIRPageIdentifierKey</key>" + value) + "</dict>");
    EXPECT_EQ(page_id_of(dict_get(page.get(), "WIRPageIdentifierKey")), c.expected) << value;
  }
}

}  // namespace
}  // namespace tessavo::ios::webinspector
