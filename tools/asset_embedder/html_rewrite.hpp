#pragma once
// Build-time rewriting of the front end's HTML documents.
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::tools {

struct RewrittenDocument {
  std::string text;
  // Policy sources ("'sha256-...'") of each inline script, in document order.
  std::vector<std::string> inline_script_hashes;
};

// Gives every style element without a nonce the style placeholder as nonce and hashes the text of
// every script element without a "src" attribute. Comments are left alone.
RewrittenDocument rewrite_document(std::string_view html, std::string_view style_placeholder);

}  // namespace tessavo::tools
