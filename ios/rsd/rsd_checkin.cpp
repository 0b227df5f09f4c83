#include "ios/rsd/rsd_checkin.hpp"

#include "ios/ios_error.hpp"

namespace tessavo::ios::rsd {

Plist rsd_checkin_request(std::string_view label) {
  Plist request = new_dict();
  dict_set_string(request.get(), "Label", label);
  dict_set_string(request.get(), "ProtocolVersion", "2");
  dict_set_string(request.get(), "Request", "RSDCheckin");
  return request;
}

Status check_checkin_reply(plist_t reply, CheckinReply expected) {
  if (auto error = string_value(dict_get(reply, "Error"))) return lockdown_failure(*error);
  const bool checkin = expected == CheckinReply::RsdCheckin;
  auto request = string_value(dict_get(reply, "Request"));
  if (!request) {
    return unexpected_response(checkin ? "missing Request field in RSDCheckin response"
                                       : "missing Request field in StartService response");
  }
  if (*request != (checkin ? "RSDCheckin" : "StartService")) {
    return unexpected_response(checkin ? "RSDCheckin request field mismatch"
                                       : "StartService request field mismatch");
  }
  return ok_status();
}

}  // namespace tessavo::ios::rsd
