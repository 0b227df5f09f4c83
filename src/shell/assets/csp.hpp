#pragma once
// Completing the configured content security policy for one served document.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/shell/assets/asset_store.hpp"

namespace tessavo::shell {

using NonceSource = std::function<std::uint64_t()>;

// Eight bytes from the operating system's random generator. Throws when it cannot be read.
std::uint64_t os_random_nonce();

struct CspDirectiveList {
  std::vector<std::pair<std::string, std::vector<std::string>>> directives;

  static CspDirectiveList parse(std::string_view policy);
  std::vector<std::string>& sources(const std::string& name);  // added empty when missing
  std::string text() const;
};

struct CompletedDocument {
  std::string body;
  std::string policy;
};

// Replaces every nonce placeholder in `document` with a fresh nonce and adds the nonces and the
// hashes to "script-src" and "style-src" of `policy`.
CompletedDocument complete_document(std::string document, std::string_view policy,
                                    const std::vector<CspHash>& hashes, const NonceSource& nonce);

}  // namespace tessavo::shell
