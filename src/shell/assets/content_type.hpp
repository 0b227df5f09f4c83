#pragma once
#include <string>
#include <string_view>

namespace tessavo::shell {

// The content type of a served file: by the body's signature first (not for ".svg" paths, and a
// plain-text match does not count), then by the path's extension.
std::string content_type_for(std::string_view body, std::string_view path);

// The extension table alone.
std::string content_type_by_extension(std::string_view path);

}  // namespace tessavo::shell
