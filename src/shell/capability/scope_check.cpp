#include "src/shell/capability/scope_check.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

namespace tessavo::shell {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// "*" any run (no separator inside one component anyway), other characters literal.
bool glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool match_components(const std::vector<std::string_view>& pattern, std::size_t p,
                      const std::vector<std::string_view>& path, std::size_t i, int budget = 10000) {
  if (budget <= 0) return false;
  if (p == pattern.size()) return i == path.size();
  if (pattern[p] == "**") {
    for (std::size_t skip = i; skip <= path.size(); ++skip) {
      if (match_components(pattern, p + 1, path, skip, budget - 1)) return true;
    }
    return false;
  }
  if (i == path.size()) return false;
  return glob(pattern[p], path[i]) && match_components(pattern, p + 1, path, i + 1, budget - 1);
}

// Rebuilds an http(s) address from its parsed parts; the text itself for other schemes.
std::string normalise_url(std::string_view url) {
  std::string text(url);
  std::string scheme = lower(text.substr(0, text.find(':')));
  if (scheme != "http" && scheme != "https") return text;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return {};
  std::string out = lower(g_uri_get_scheme(uri)) + "://";
  const char* host = g_uri_get_host(uri);
  out += host ? lower(host) : "";
  if (g_uri_get_port(uri) >= 0) out += ":" + std::to_string(g_uri_get_port(uri));
  out += g_uri_get_path(uri);
  if (const char* query = g_uri_get_query(uri)) out += std::string("?") + query;
  if (g_uri_get_userinfo(uri) != nullptr) out.clear();  // never let "user@host" reach a request
  g_uri_unref(uri);
  return out;
}

std::optional<std::string> expand_pattern(const std::string& pattern, const PathVariables& variables) {
  if (pattern.empty() || pattern[0] != '$') return pattern;
  std::size_t slash = pattern.find('/');
  std::string name = pattern.substr(0, slash);
  std::optional<fs::path> folder = variables.variable(name);
  if (!folder) return std::nullopt;
  std::optional<fs::path> resolved = resolve_for_scope(*folder);
  std::string base = (resolved ? *resolved : *folder).string();
  return slash == std::string::npos ? base : base + pattern.substr(slash);
}

bool path_entry_matches(const ScopeEntry& entry, const std::string& resolved,
                        const PathVariables& variables) {
  if (entry.kind != ScopeEntry::Kind::Path) return false;
  std::optional<std::string> pattern = expand_pattern(entry.pattern, variables);
  return pattern && path_pattern_matches(*pattern, resolved);
}

}  // namespace

std::optional<fs::path> resolve_for_scope(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  fs::path current = path;
  // Each round resolves the links of the longest existing prefix; a ".." that followed a missing
  // folder may expose another link to the next round. A dangling final link is followed too.
  for (int round = 0; round < 40; ++round) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(current, ec);
    if (ec) return std::nullopt;
    auto status = fs::symlink_status(resolved, ec);
    if (!ec && fs::is_symlink(status)) {
      fs::path target = fs::read_symlink(resolved, ec);
      if (ec) return std::nullopt;
      current = target.is_absolute() ? target : resolved.parent_path() / target;
      continue;
    }
    if (resolved == current) return resolved;
    current = resolved;
  }
  return std::nullopt;
}

bool path_pattern_matches(std::string_view pattern, std::string_view path) {
  return match_components(components(pattern), 0, components(path), 0);
}

bool url_pattern_matches(std::string_view pattern, std::string_view url) {
  std::string normalised = normalise_url(url);
  if (normalised.empty()) return false;
  return glob(pattern, normalised);
}

void PickedPaths::add(const fs::path& path) {
  std::optional<fs::path> resolved = resolve_for_scope(path);
  std::lock_guard lock(mutex_);
  paths_.push_back(resolved.value_or(path));
}

bool PickedPaths::contains(const fs::path& resolved) const {
  std::lock_guard lock(mutex_);
  return std::find(paths_.begin(), paths_.end(), resolved) != paths_.end();
}

std::optional<fs::path> path_in_scope(const Scope& scope, const fs::path& path,
                                      const PathVariables& variables, const PickedPaths* picked) {
  std::optional<fs::path> resolved = resolve_for_scope(path);
  if (!resolved) return std::nullopt;
  std::string text = resolved->string();
  for (const ScopeEntry& entry : scope.deny) {
    if (path_entry_matches(entry, text, variables)) return std::nullopt;
  }
  if (picked && picked->contains(*resolved)) return resolved;
  for (const ScopeEntry& entry : scope.allow) {
    if (path_entry_matches(entry, text, variables)) return resolved;
  }
  return std::nullopt;
}

bool path_allowed(const Scope& scope, const fs::path& path, const PathVariables& variables,
                  const PickedPaths* picked) {
  return path_in_scope(scope, path, variables, picked).has_value();
}

bool url_allowed(const Scope& scope, std::string_view url) {
  auto matches = [&](const ScopeEntry& entry) {
    return entry.kind == ScopeEntry::Kind::Url && url_pattern_matches(entry.pattern, url);
  };
  if (std::any_of(scope.deny.begin(), scope.deny.end(), matches)) return false;
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches);
}

bool program_allowed(const Scope& scope, std::string_view program, bool sidecar) {
  auto matches = [&](const ScopeEntry& entry) {
    return entry.kind == ScopeEntry::Kind::Program && entry.pattern == program && entry.sidecar == sidecar &&
           entry.any_args;
  };
  if (std::any_of(scope.deny.begin(), scope.deny.end(), matches)) return false;
  return std::any_of(scope.allow.begin(), scope.allow.end(), matches);
}

}  // namespace tessavo::shell
