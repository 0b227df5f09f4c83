#include "android/adb/device_list.hpp"

#include <gtest/gtest.h>

namespace tessavo::android {
namespace {

std::string listed(std::string_view output) {
  Json all = Json::array();
  for (const auto& device : parse_adb_devices_output(output)) all.push_back(to_json(device));
  return dump_json(all);
}

TEST(AdbDeviceList, Lines) {
  struct Case {
    const char* output;
    const char* json;
  };
  const Case cases[] = {
      {"List of devices attached\n\n", "[]"},
      {"List of devices attached\r\nR58M  device\t product:P   model:M device:D transport_id:T\r\n",
       R"([{"serial":"R58M","state":"device","product":"P","model":"M","device":"D","transport_id":"T"}])"},
      {"emulator-5554 unauthorized usb:1-1 transport_id:2",
       R"([{"serial":"emulator-5554","state":"unauthorized","product":null,"model":null,"device":null,"transport_id":"2"}])"},
      {"X device model: transport_id:a:b model:second\n",
       R"([{"serial":"X","state":"device","product":null,"model":"second","device":null,"transport_id":"a:b"}])"},
      {"X device model:\n",
       R"([{"serial":"X","state":"device","product":null,"model":"","device":null,"transport_id":null}])"},
      {"lonely\n  \nA offline\n",
       R"([{"serial":"A","state":"offline","product":null,"model":null,"device":null,"transport_id":null}])"},
      {"  List of devices attached  \nB device product:x",
       R"([{"serial":"B","state":"device","product":"x","model":null,"device":null,"transport_id":null}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.output), c.json) << c.output;
}

}  // namespace
}  // namespace tessavo::android
