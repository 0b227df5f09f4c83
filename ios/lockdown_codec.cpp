#include "ios/lockdown_codec.hpp"

#include <limits>

#include "ios/ios_error.hpp"

namespace tessavo::ios {

namespace {

Plist base_request(std::string_view label, const char* request_name) {
  Plist request = new_dict();
  dict_set_string(request.get(), "Label", label);
  dict_set_string(request.get(), "Request", request_name);
  return request;
}

}  // namespace

Plist lockdown_get_value_request(std::string_view label, std::optional<std::string> key,
                                 std::optional<std::string> domain) {
  Plist request = base_request(label, "GetValue");
  if (domain) dict_set_string(request.get(), "Domain", *domain);
  if (key) dict_set_string(request.get(), "Key", *key);
  return request;
}

Plist lockdown_start_session_request(std::string_view label, std::string_view host_id,
                                     std::string_view system_buid) {
  Plist request = base_request(label, "StartSession");
  dict_set_string(request.get(), "HostID", host_id);
  dict_set_string(request.get(), "SystemBUID", system_buid);
  return request;
}

Plist lockdown_start_service_request(std::string_view label, std::string_view service) {
  Plist request = base_request(label, "StartService");
  dict_set_string(request.get(), "Service", service);
  return request;
}

Status check_lockdown_answer(plist_t answer) {
  if (!is_dict(answer)) return unexpected_response("lockdown answer is not a dictionary");
  if (plist_t error = dict_get(answer, "Error")) {
    return lockdown_failure(string_value(error).value_or(""));
  }
  return ok_status();
}

Status check_session_ssl(plist_t answer) {
  plist_t flag = dict_get(answer, "EnableSessionSSL");
  if (flag == nullptr) return unexpected_response("missing EnableSessionSSL in StartSession response");
  if (bool_value(flag) != true)
    return unexpected_response("EnableSessionSSL is false in StartSession response");
  return ok_status();
}

Result<ServiceEndpoint> service_endpoint(plist_t answer) {
  plist_t port = dict_get(answer, "Port");
  if (port == nullptr) return unexpected_response("missing Port in StartService response");
  auto value = integer_bits(port);
  // A port past 16 bits is not one the multiplexer can reach either.
  if (!value || *value > std::numeric_limits<std::uint16_t>::max()) {
    return unexpected_response("Port is not an unsigned integer in StartService response");
  }
  return ServiceEndpoint{static_cast<std::uint16_t>(*value),
                         bool_value(dict_get(answer, "EnableServiceSSL")) == true};
}

}  // namespace tessavo::ios
