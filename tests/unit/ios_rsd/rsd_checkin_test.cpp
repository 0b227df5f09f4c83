#include "ios/rsd/rsd_checkin.hpp"

#include <gtest/gtest.h>

namespace tessavo::ios::rsd {
namespace {

TEST(RsdCheckin, RequestCarriesLabelVersionAndRequestInOrder) {
  Plist request = rsd_checkin_request("");
  DictCursor cursor(request.get());
  std::vector<std::pair<std::string, std::string>> members;
  while (auto member = cursor.next())
    members.emplace_back(member->first, string_value(member->second).value_or("?"));
  EXPECT_EQ(members, (std::vector<std::pair<std::string, std::string>>{
                         {"Label", ""}, {"ProtocolVersion", "2"}, {"Request", "RSDCheckin"}}));
}

Plist reply_with(const char* key, const char* value) {
  Plist reply = new_dict();
  if (key != nullptr) dict_set_string(reply.get(), key, value);
  return reply;
}

TEST(RsdCheckin, ChecksEachReplyForItsRequestField) {
  const struct {
    const char* name;
    const char* key;
    const char* value;
    CheckinReply expected;
    const char* error;  // null: accepted
  } cases[] = {
      {"checkin answered", "Request", "RSDCheckin", CheckinReply::RsdCheckin, nullptr},
      {"service started", "Request", "StartService", CheckinReply::StartService, nullptr},
      {"first reply without Request", nullptr, nullptr, CheckinReply::RsdCheckin,
       "unexpected response from device: missing Request field in RSDCheckin response"},
      {"first reply is StartService", "Request", "StartService", CheckinReply::RsdCheckin,
       "unexpected response from device: RSDCheckin request field mismatch"},
      {"second reply without Request", nullptr, nullptr, CheckinReply::StartService,
       "unexpected response from device: missing Request field in StartService response"},
      {"second reply is something else", "Request", "RSDCheckin", CheckinReply::StartService,
       "unexpected response from device: StartService request field mismatch"},
      {"device error", "Error", "DeviceLocked", CheckinReply::RsdCheckin, "device locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plist reply = reply_with(c.key, c.value);
    auto checked = check_checkin_reply(reply.get(), c.expected);
    if (c.error == nullptr) {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace tessavo::ios::rsd
