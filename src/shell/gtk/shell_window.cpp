#include "src/shell/gtk/shell_window.hpp"

#include <cctype>

namespace tessavo::shell {

bool valid_window_label(const std::string& label) {
  if (label.empty() || label.size() > 200) return false;
  for (char c : label) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '/' && c != ':' && c != '_')
      return false;
  }
  return true;
}

std::optional<std::string> window_page_url(const std::string& url) {
  std::size_t colon = url.find(':');
  std::size_t slash = url.find('/');
  bool has_scheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!has_scheme) {
    std::string path = url;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    return "tessavo://localhost/" + path;
  }
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "http" || scheme == "https" || scheme == "tessavo") return url;
  return std::nullopt;
}

}  // namespace tessavo::shell
