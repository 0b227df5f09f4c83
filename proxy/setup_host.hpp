#pragma once
// The setup host's answers on plain HTTP: the setup page, its icon and the root CA downloads
// (a signed configuration profile for Apple user agents, the DER certificate for anything else).
#include <cstdint>
#include <string>
#include <string_view>

#include "proxy/http_message.hpp"

namespace tessavo::proxy {

class CertAuthority;

bool is_apple_user_agent(std::string_view user_agent);
bool is_certificate_path(std::string_view path);

// The IPv4 address of the interface that routes towards probe_address; "127.0.0.1" when there is
// none. A UDP socket is connected, which sends nothing.
std::string detect_local_ip(const std::string& probe_address);

struct SetupHostInput {
  std::string_view path;  // without query
  const HeaderList* headers = nullptr;
  std::string listen_host;  // the configured listening address as text
  bool listen_host_unspecified = false;
  std::uint16_t listen_port = 0;
  std::string route_probe_address;
};

HttpResponse serve_kelmor(const SetupHostInput& input, const CertAuthority& ca);

// The built-in assets.
const std::string& setup_page_template();  // with "__PROXY_HOST__" and "__PROXY_PORT__"
const std::string& setup_icon();           // ICO with 16, 32 and 48 pixel images

}  // namespace tessavo::proxy
