#include "android/apk/namespace_scopes.hpp"

#include <string_view>

namespace tessavo::android::apk {

namespace {
constexpr std::string_view kAndroidNamespace = "http://schemas.android.com/apk/res/android";
}  // namespace

std::size_t NamespaceScopes::uri_of(std::string text) {
  auto [it, added] = by_text_.try_emplace(std::move(text), uris_.size());
  if (added) uris_.push_back(Uri{it->first == kAndroidNamespace, {}});
  return it->second;
}

std::size_t NamespaceScopes::uri_at(std::uint32_t index) {
  if (auto known = by_index_.find(index); known != by_index_.end()) return known->second;
  const std::size_t uri = index == kNoIndex ? uri_of(std::string()) : uri_of(decode_(index));
  by_index_.emplace(index, uri);
  return uri;
}

void NamespaceScopes::open(std::string prefix, std::uint32_t uri) {
  const std::size_t at = uri_at(uri);
  uris_[at].prefixes.push_back(std::move(prefix));
  open_.push_back(at);
}

void NamespaceScopes::close() {
  if (open_.empty()) return;
  uris_[open_.back()].prefixes.pop_back();
  open_.pop_back();
}

std::string NamespaceScopes::qualified(std::uint32_t uri, std::string local) {
  if (uri == kNoIndex) return local;
  const Uri& named = uris_[uri_at(uri)];
  if (named.android) return "android:" + local;
  if (named.prefixes.empty() || named.prefixes.back().empty()) return local;
  return named.prefixes.back() + ":" + local;
}

}  // namespace tessavo::android::apk
