#include "proxy/net/listener_routes.hpp"

#include "proxy/http_message.hpp"
#include "proxy/setup_host.hpp"

namespace tessavo::proxy::net {

ConnectRoute decide_connect(std::string_view hostname, std::string_view setup_host,
                            std::string_view check_host, const InterceptionPlan& plan) {
  if (iequals_ascii(hostname, setup_host) || iequals_ascii(hostname, check_host))
    return ConnectRoute::intercept;
  if (plan.bypass) return ConnectRoute::tunnel;
  return plan_intercepts(plan, hostname) ? ConnectRoute::intercept : ConnectRoute::tunnel;
}

PlainRoute route_plain(std::string_view host, std::string_view path, std::string_view setup_host,
                       std::string_view check_host) {
  if (is_certificate_path(path) || iequals_ascii(host, setup_host)) return PlainRoute::setup_host;
  if (iequals_ascii(host, check_host)) return PlainRoute::check_host;
  return PlainRoute::forward;
}

bool is_quiet_connection_error(std::string_view text) {
  for (std::string_view phrase : {"shutting down", "user's Service", "connection closed", "broken pipe"}) {
    if (text.find(phrase) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace tessavo::proxy::net
