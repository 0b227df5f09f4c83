#pragma once
// The check-in a service reached through remote service discovery demands before it speaks its
// own protocol: one request, then two replies ("RSDCheckin", then "StartService").
#include <string_view>

#include "common/result.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios::rsd {

enum class CheckinReply { RsdCheckin, StartService };

// {"Label": label, "ProtocolVersion": "2", "Request": "RSDCheckin"}, in that order.
Plist rsd_checkin_request(std::string_view label);
// Checks one reply of the check-in. Fails with "unexpected response from device: {}" and "missing
// Request field in RSDCheckin response", "RSDCheckin request field mismatch", "missing Request
// field in StartService response" or "StartService request field mismatch"; a reply that carries
// an "Error" fails with the device's error.
Status check_checkin_reply(plist_t reply, CheckinReply expected);

}  // namespace tessavo::ios::rsd
