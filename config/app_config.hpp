#pragma once
// The built-in application configuration: fixed when the program is built, read-only afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessavo::config {

inline constexpr std::string_view kProductName = "Tessavo For Apps";
inline constexpr std::string_view kMainExecutableName = "zorv";
inline constexpr std::string_view kVersion = "2.0.3";
inline constexpr std::string_view kIdentifier = "tessavo.for.apps";
inline constexpr std::string_view kPackageDescription = "Tessavo for Apps";
inline constexpr std::string_view kPackageAuthors = "you";
inline constexpr std::string_view kPackageName = "tessavo-for-apps";
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDist = "../dist";
inline constexpr std::string_view kLicenceFile = "LICENSE.rtf";
inline constexpr std::string_view kAdbSidecar = "binaries/sidecar/adb";
// The folder under the user's data folder that holds settings, APKs and screenshots.
inline constexpr std::string_view kDataFolderName = "TessavoForApps";

// The maker's hosts named by the content security policy.
inline constexpr std::string_view kServiceDomainSource = "https://*.tessavo.app";
inline constexpr std::string_view kCommunitySite = "https://community.tessavo.app";
inline constexpr std::string_view kDevtoolsFrontendHost = "http://devtools.tessavo.app";
// The DevTools front end bundled with the program, shown in an inner frame of devtools.html.
inline constexpr std::string_view kBundledDevtoolsOrigin = "tessavo://devtools";
inline constexpr std::string_view kIpcHttpOrigin = "http://ipc.localhost";

struct SemVer {
  unsigned long major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
};
// Strict semantic-version parse ("2.0.3", "1.0.0-beta.1+exp"); nothing on a malformed text.
std::optional<SemVer> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// One window of the configuration. Sizes are logical pixels; absent optionals are "not set".
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = false;
  bool center = true;
  std::optional<double> x, y;
  double width = 1200, height = 800;
  std::optional<double> min_width = 1200, min_height = 800;
  std::optional<double> max_width, max_height;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  std::string title = "Tessavo for Apps";
  bool fullscreen = false;
  bool focus = true, focusable = true;
  bool transparent = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = false;
  bool always_on_bottom = false, always_on_top = false, visible_on_all_workspaces = false;
  bool content_protected = false, skip_taskbar = false;
  bool shadow = true;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
};

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct AppConfig {
  std::string product_name;
  std::string main_executable_name;
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::vector<CspDirective> csp;
  std::string dev_url;
  std::string frontend_dist;
  bool with_global_objects = true;
  std::vector<std::string> icons;
  std::string licence_file;
  std::vector<std::string> external_binaries;
};

// Builds the configuration. Throws std::runtime_error when a fixed value does not parse, which
// start-up turns into a stop before any window exists.
AppConfig build_app_config();

// The policy as one text: directives joined by "; ", names and sources by single blanks.
std::string csp_text(const std::vector<CspDirective>& csp);

}  // namespace tessavo::config
