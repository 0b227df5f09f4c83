#include "config/app_config.hpp"

#include <charconv>
#include <stdexcept>

namespace tessavo::config {
namespace {

bool parse_number(std::string_view part, unsigned long& out) {
  if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
  auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  return ec == std::errc() && ptr == part.data() + part.size();
}

bool valid_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<CspDirective> content_security_policy() {
  return {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'", "'unsafe-eval'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "asset:", "https:", "data:", "blob:"}},
      // 'self' lets the page read the feed bundled with the program.
      {"connect-src",
       {"'self'", "ipc:", std::string(kIpcHttpOrigin), "http://localhost:*", "ws://localhost:*",
        std::string(kCommunitySite), std::string(kServiceDomainSource)}},
      {"font-src", {"'self'", "data:"}},
      {"frame-src",
       {"'self'", "http://localhost:*", std::string(kDevtoolsFrontendHost),
        std::string(kBundledDevtoolsOrigin)}},
  };
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!valid_identifiers(v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    v.pre_release = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre_release)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::size_t d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  std::size_t d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) ||
      !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) || !parse_number(text.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

std::string csp_text(const std::vector<CspDirective>& csp) {
  std::string text;
  for (const auto& directive : csp) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) text += " " + source;
  }
  return text;
}

AppConfig build_app_config() {
  auto version = parse_semver(kVersion);
  if (!version)
    throw std::runtime_error("invalid version in the built-in configuration: " + std::string(kVersion));
  if (kDevServerUrl.rfind("http://", 0) != 0) {
    throw std::runtime_error("invalid development server URL: " + std::string(kDevServerUrl));
  }
  AppConfig config;
  config.product_name = kProductName;
  config.main_executable_name = kMainExecutableName;
  config.identifier = kIdentifier;
  config.package = PackageInfo{std::string(kProductName), *version, std::string(kPackageAuthors),
                               std::string(kPackageDescription), std::string(kPackageName)};
  config.windows = {WindowConfig{}};
  config.csp = content_security_policy();
  config.dev_url = kDevServerUrl;
  config.frontend_dist = kFrontendDist;
  config.with_global_objects = true;
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                  "icons/icon.ico"};
  config.licence_file = kLicenceFile;
  config.external_binaries = {std::string(kAdbSidecar)};
  return config;
}

}  // namespace tessavo::config
