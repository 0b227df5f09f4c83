#pragma once
// Lockdown requests and what is read out of their answers, apart from any socket.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "ios/plist.hpp"

namespace tessavo::ios {

Plist lockdown_get_value_request(std::string_view label, std::optional<std::string> key,
                                 std::optional<std::string> domain);
Plist lockdown_start_session_request(std::string_view label, std::string_view host_id,
                                     std::string_view system_buid);
Plist lockdown_start_service_request(std::string_view label, std::string_view service);

// An answer with an "Error" member fails with that error's description.
Status check_lockdown_answer(plist_t answer);
// StartSession must switch the connection to TLS.
Status check_session_ssl(plist_t answer);

struct ServiceEndpoint {
  std::uint16_t port = 0;
  bool tls = false;
};
Result<ServiceEndpoint> service_endpoint(plist_t answer);

}  // namespace tessavo::ios
