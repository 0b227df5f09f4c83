#pragma once
// Protocol-neutral HTTP messages as the proxy moves them between devices and upstream servers.
// Bodies are held whole; header names keep the spelling they arrived with.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavo::proxy {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;     // as on the request line; for HTTP/2 the path pseudo-header
  unsigned version = 11;  // 10, 11 or 20
  std::string authority;  // HTTP/2 only: the :authority pseudo-header
  HeaderList headers;
  std::string body;
};

struct HttpResponse {
  unsigned status = 200;
  std::string reason;  // empty: the standard phrase
  unsigned version = 11;
  HeaderList headers;
  std::string body;
};

bool iequals_ascii(std::string_view a, std::string_view b);
std::string to_lower_ascii(std::string_view text);
// "content-type" -> "Content-Type".
std::string title_case_header(std::string_view name);

// The first value of a header, by name without regard to case.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

// Only bytes from space to tilde and tab.
bool is_visible_ascii(std::string_view value);

// Headers that describe one hop and must not cross into HTTP/2.
bool is_connection_specific_header(std::string_view name);

// An answer the proxy makes itself, with a line of plain text that says why.
HttpResponse proxy_answer(unsigned status, std::string_view why);

}  // namespace tessavo::proxy
