#include "src/shell/assets/csp.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "src/shell/assets/asset_table.hpp"

namespace tessavo::shell {

std::uint64_t os_random_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<unsigned char*>(&value);
  std::size_t have = 0;
  for (int attempt = 0; attempt < 16 && have < sizeof value; ++attempt) {
    ssize_t n = ::getrandom(out + have, sizeof value - have, 0);
    if (n > 0)
      have += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      break;
  }
  if (have < sizeof value)
    throw std::runtime_error(std::string("random source unavailable: ") + std::strerror(errno));
  return value;
}

namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

// Replaces each placeholder occurrence with a new decimal nonce; the nonces in order.
std::vector<std::string> fill_nonces(std::string& text, std::string_view placeholder,
                                     const NonceSource& nonce) {
  std::vector<std::string> nonces;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    std::string value = std::to_string(nonce());
    text.replace(at, placeholder.size(), value);
    at += value.size();
    nonces.push_back(std::move(value));
  }
  return nonces;
}

void add_sources(CspDirectiveList& policy, const std::string& directive,
                 const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  std::vector<std::string>& sources = policy.sources(directive);
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.push_back("'self'");
  for (const std::string& n : nonces) sources.push_back("'nonce-" + n + "'");
  for (const std::string& h : hashes) sources.push_back(h);
}

}  // namespace

CspDirectiveList CspDirectiveList::parse(std::string_view policy) {
  CspDirectiveList list;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::vector<std::string> words = split_blanks(trim(policy.substr(start, end - start)));
    if (!words.empty()) {
      std::string name = words.front();
      words.erase(words.begin());
      list.directives.emplace_back(std::move(name), std::move(words));
    }
    start = end + 1;
  }
  return list;
}

std::vector<std::string>& CspDirectiveList::sources(const std::string& name) {
  for (auto& [directive, sources] : directives) {
    if (directive == name) return sources;
  }
  directives.emplace_back(name, std::vector<std::string>{});
  return directives.back().second;
}

std::string CspDirectiveList::text() const {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& source : sources) out += " " + source;
  }
  return out;
}

CompletedDocument complete_document(std::string document, std::string_view policy,
                                    const std::vector<CspHash>& hashes, const NonceSource& nonce) {
  CspDirectiveList list = CspDirectiveList::parse(policy);
  std::vector<std::string> script_hashes, style_hashes;
  for (const CspHash& hash : hashes)
    (hash.kind == HashKind::Script ? script_hashes : style_hashes).push_back(hash.source);
  std::vector<std::string> script_nonces = fill_nonces(document, kScriptNoncePlaceholder, nonce);
  add_sources(list, "script-src", script_nonces, script_hashes);
  std::vector<std::string> style_nonces = fill_nonces(document, kStyleNoncePlaceholder, nonce);
  add_sources(list, "style-src", style_nonces, style_hashes);
  return {std::move(document), list.text()};
}

}  // namespace tessavo::shell
