// ios_webviews against the fake device: the applications and pages it reports, the cases that give
// none, and the failures that end the command.
#include "tests/unit/ios_webinspector/webview_device_fixture.hpp"

namespace tessavo::ios::webinspector::testing {
namespace {

TEST_F(WebviewDevice, ListsEachApplicationWithItsPagesInTheDevicesOrder) {
  start_fake(device_with(R"({
    "applications": {
      "PID:30": {"WIRApplicationNameKey": "Safari", "WIRApplicationBundleIdentifierKey": "com.apple.mobilesafari",
                 "WIRIsApplicationProxyKey": false},
      "PID:12": "not a dictionary",
      "PID:7": {"WIRApplicationNameKey": "Shop", "WIRApplicationBundleIdentifierKey": "com.example.shop",
                "WIRIsApplicationProxyKey": true}},
    "listings": {
      "PID:30": {"4": {"WIRPageIdentifierKey": 4, "WIRTitleKey": "Docs", "WIRURLKey": "https://example.org/"},
                 "1": {"WIRPageIdentifierKey": 1, "WIRTitleKey": 5},
                 "x": "skipped"},
      "PID:7": {"2": {"WIRPageIdentifierKey": {"$uint": "4294967298"}, "WIRURLKey": "https://shop.example/"}}}})"));
  Answer answer = call("ios_webviews", Json{{"udid", kUdid}});
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  EXPECT_EQ(
      dump_json(answer.value),
      R"([{"id":"PID:30","name":"Safari","bundle_id":"com.apple.mobilesafari","is_proxy":false,"pages":[)"
      R"({"app_id":"PID:30","page_id":4,"title":"Docs","url":"https://example.org/"},)"
      R"({"app_id":"PID:30","page_id":1,"title":null,"url":null}]},)"
      R"({"id":"PID:12","name":null,"bundle_id":null,"is_proxy":false,"pages":[]},)"
      R"({"id":"PID:7","name":"Shop","bundle_id":"com.example.shop","is_proxy":true,"pages":[)"
      R"({"app_id":"PID:7","page_id":2,"title":null,"url":"https://shop.example/"}]}])");

  // One connection: introduction, application list, then one listing request per application in order.
  const auto messages = shim_messages();
  ASSERT_EQ(messages.size(), 5u);
  const std::string connection = messages[0].detail;
  EXPECT_EQ(messages[0].request, "_rpc_reportIdentifier:");
  EXPECT_EQ(messages[1].request, "_rpc_getConnectedApplications:");
  EXPECT_EQ(messages[1].detail, connection);
  const char* order[] = {"PID:30", "PID:12", "PID:7"};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(messages[2 + k].request, "_rpc_forwardGetListing:");
    EXPECT_EQ(messages[2 + k].detail,
              "WIRConnectionIdentifierKey=" + connection + ",WIRApplicationIdentifierKey=" + order[k]);
  }
}

TEST_F(WebviewDevice, NoApplicationsGiveAnEmptyList) {
  for (const char* inspector : {R"({})", R"({"applications": {}})", R"({"applications": ["PID:1"]})"}) {
    SCOPED_TRACE(inspector);
    start_fake(device_with(inspector));
    Answer answer = call("ios_webviews", Json::object());
    ASSERT_TRUE(answer.ok) << dump_json(answer.value);
    EXPECT_EQ(answer.value, Json::array());
  }
}

TEST_F(WebviewDevice, AnApplicationThatNeverAnswersIsListedWithoutPages) {
  start_fake(device_with(R"({
    "applications": {"PID:1": {"WIRApplicationNameKey": "Quiet"}, "PID:2": {"WIRApplicationNameKey": "Chatty"}},
    "listings": {"PID:2": {"9": {"WIRPageIdentifierKey": 9, "WIRTitleKey": "Home"}}},
    "silent": ["PID:1"]})"));
  Answer answer = call("ios_webviews", Json{{"udid", nullptr}});
  ASSERT_TRUE(answer.ok) << dump_json(answer.value);
  EXPECT_EQ(dump_json(answer.value),
            R"([{"id":"PID:1","name":"Quiet","bundle_id":null,"is_proxy":false,"pages":[]},)"
            R"({"id":"PID:2","name":"Chatty","bundle_id":null,"is_proxy":false,"pages":[)"
            R"({"app_id":"PID:2","page_id":9,"title":"Home","url":null}]}])");
}

TEST_F(WebviewDevice, FailuresEndTheListingWithTheirText) {
  struct Case {
    std::string scenario;
    Json args;
    std::string expected;  // the whole text, or its start when `prefix`
    bool prefix = false;
  };
  const Case cases[] = {
      {R"({"devices": []})", Json::object(), "no iOS device is connected"},
      {device_with("{}"), Json{{"udid", "0000-UNKNOWN"}}, "no device with udid 0000-UNKNOWN"},
      {device_with(R"({"applications": {"PID:1": {}}, "silent": ["application_list"]})"), Json::object(),
       "the device stopped responding on the Web Inspector connection"},
      {device_with("{}", R"({"web_inspector": "refused"})"), Json::object(),
       "unexpected Web Inspector message: connecting to service port: ", true},
      {device_with("{}", R"({"rsd": "no_web_inspector"})"), Json::object(),
       "this device does not offer the Web Inspector service.\n"
       "Enable Settings \u203A Apps \u203A Safari \u203A Advanced \u203A Web Inspector."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    start_fake(c.scenario);
    Answer answer = call("ios_webviews", c.args);
    ASSERT_FALSE(answer.ok) << dump_json(answer.value);
    ASSERT_TRUE(answer.value.is_string()) << dump_json(answer.value);
    const std::string text = answer.value.get<std::string>();
    if (c.prefix) {
      EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

TEST_F(WebviewDevice, ABadUdidIsTheCommandLayersError) {
  start_fake(device_with("{}"));
  Answer answer = call("ios_webviews", Json{{"udid", 5}});
  ASSERT_FALSE(answer.ok);
  EXPECT_NE(dump_json(answer.value).find("udid"), std::string::npos) << dump_json(answer.value);
  // No device work was started for it.
  EXPECT_TRUE(shim_messages().empty());
}

}  // namespace
}  // namespace tessavo::ios::webinspector::testing
