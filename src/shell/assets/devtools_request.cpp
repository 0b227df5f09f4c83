#include "src/shell/assets/devtools_request.hpp"

#include <array>
#include <cctype>
#include <exception>

#include "src/shell/assets/percent_decoding.hpp"

namespace tessavo::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

AssetResponse plain(int status, std::string text) {
  AssetResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  response.body = std::move(text);
  return response;
}

}  // namespace

bool is_devtools_uri(std::string_view uri) {
  if (uri.substr(0, kDevtoolsOrigin.size()) != kDevtoolsOrigin) return false;
  std::string_view rest = uri.substr(kDevtoolsOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<std::string> devtools_asset_key(std::string_view uri) {
  if (!is_devtools_uri(uri)) return std::nullopt;
  std::string_view path = uri.substr(kDevtoolsOrigin.size());
  if (std::size_t cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::optional<std::string> decoded = percent_decode_strict(path);
  if (!decoded || decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos)
    return std::nullopt;

  std::string relative;
  std::size_t start = 0;
  while (start <= decoded->size()) {
    std::size_t end = decoded->find('/', start);
    if (end == std::string::npos) end = decoded->size();
    std::string_view segment = std::string_view(*decoded).substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!relative.empty()) relative += '/';
      relative += segment;
    }
    start = end + 1;
  }
  if (relative.empty()) return std::nullopt;
  // The licence sits beside the front end's folder in the package.
  if (relative == "LICENSE") return "/LICENSE";
  return "/front_end/" + relative;
}

std::string devtools_content_type(std::string_view key) {
  struct Row {
    std::string_view extension;
    std::string_view type;
  };
  // Module scripts load only with a JavaScript type; text types say their charset, the files are UTF-8.
  static constexpr std::array kTypes = {
      Row{"js", "text/javascript; charset=utf-8"},
      Row{"mjs", "text/javascript; charset=utf-8"},
      Row{"css", "text/css; charset=utf-8"},
      Row{"html", "text/html; charset=utf-8"},
      Row{"json", "application/json"},
      Row{"map", "application/json"},
      Row{"md", "text/markdown; charset=utf-8"},
      Row{"txt", "text/plain; charset=utf-8"},
      Row{"svg", "image/svg+xml"},
      Row{"png", "image/png"},
      Row{"avif", "image/avif"},
      Row{"jpg", "image/jpeg"},
      Row{"jpeg", "image/jpeg"},
      Row{"gif", "image/gif"},
      Row{"webp", "image/webp"},
      Row{"ico", "image/x-icon"},
      Row{"woff2", "font/woff2"},
      Row{"woff", "font/woff"},
      Row{"ttf", "font/ttf"},
      Row{"wasm", "application/wasm"},
  };
  std::size_t slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  if (name == "LICENSE") return "text/plain; charset=utf-8";
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string extension = lower(name.substr(dot + 1));
  for (const Row& row : kTypes) {
    if (row.extension == extension) return std::string(row.type);
  }
  return "application/octet-stream";
}

AssetResponse answer_devtools_request(std::string_view uri, const AssetStore& store) {
  try {
    std::optional<std::string> key = devtools_asset_key(uri);
    if (!key) return plain(404, "not a file of the bundled DevTools front end: " + std::string(uri));
    std::optional<std::string> bytes = store.get(*key);
    if (!bytes) return plain(404, "not in the bundled DevTools front end: " + *key);
    AssetResponse response;
    response.headers = {{"Content-Type", devtools_content_type(*key)}};
    response.body = std::move(*bytes);
    return response;
  } catch (const std::exception& e) {
    return plain(500, e.what());
  }
}

}  // namespace tessavo::shell
