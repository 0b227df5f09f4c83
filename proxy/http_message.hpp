#pragma once
// Protocol-neutral HTTP messages as the proxy moves them between devices and upstream servers.
// Bodies are held whole; header names keep the spelling they arrived with, and the fields that framed
// a body where it arrived stay among them for the record but are never written on (http1_framing.hpp).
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
  bool chunked = false;  // HTTP/1.x: the parser read the body as chunked
};

struct HttpResponse {
  unsigned status = 200;
  std::string reason;  // empty: the standard phrase
  unsigned version = 11;
  HeaderList headers;
  std::string body;
  bool chunked = false;  // HTTP/1.x: the parser read the body as chunked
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

// The text without the blanks (space, tab) around it.
std::string_view trim_blanks(std::string_view text);

// Calls visit(element) for each element of a comma-separated field value, trimmed, skipping empty
// ones (RFC 9110 §5.6.1), until visit answers false.
template <typename Visit>
void for_each_list_element(std::string_view list, Visit visit) {
  for (;;) {
    auto comma = list.find(',');
    auto element = trim_blanks(list.substr(0, comma));
    if (!element.empty() && !visit(element)) return;
    if (comma == std::string_view::npos) return;
    list.remove_prefix(comma + 1);
  }
}

// An answer the proxy makes itself, with a plain text that says why (its length is the writer's).
HttpResponse proxy_answer(unsigned status, std::string_view why);

}  // namespace tessavo::proxy
