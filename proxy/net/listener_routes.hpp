#pragma once
// The listener's decisions, apart from any socket: what a CONNECT becomes and which road a plain
// request takes.
#include <string_view>

#include "proxy/interception_plan.hpp"

namespace tessavo::proxy::net {

enum class ConnectRoute { intercept, tunnel };
// The setup and check hosts are always intercepted; otherwise the plan decides.
ConnectRoute decide_connect(std::string_view hostname, std::string_view setup_host,
                            std::string_view check_host, const InterceptionPlan& plan);

enum class PlainRoute { setup_host, check_host, forward };
// Certificate paths are the setup host's on any host; the check host answers any other path.
PlainRoute route_plain(std::string_view host, std::string_view path, std::string_view setup_host,
                       std::string_view check_host);

// Whether the HTTP layer's error text is one of the ends not worth a line on standard error.
bool is_quiet_connection_error(std::string_view text);

}  // namespace tessavo::proxy::net
