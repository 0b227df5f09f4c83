#pragma once
// Installation settings of the proxy: the root CA pair, the CRL address written into leaves, the
// setup and check host names and, optionally, a signed configuration profile made elsewhere. They
// live in one folder of the user's data folder, created with a fresh CA on first start.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessavo::proxy {

inline constexpr std::string_view kDefaultCrlUrl = "http://kelmor.tessavo.app/crl.der";
inline constexpr std::string_view kDefaultSetupHost = "kelmor.tessavo.app";
inline constexpr std::string_view kDefaultCheckHost = "check.kelmor.tessavo.app";

// File names inside the CA folder.
inline constexpr std::string_view kSettingsFileName = "settings.json";
inline constexpr std::string_view kCaCertFileName = "root-ca.pem";
inline constexpr std::string_view kCaKeyFileName = "root-ca.key";

struct InstallationSettings {
  std::string ca_cert_pem;
  std::string ca_key_pem;
  std::string crl_url{kDefaultCrlUrl};
  std::string setup_host{kDefaultSetupHost};
  std::string check_host{kDefaultCheckHost};
  // DER CMS bytes read from the file the settings name; empty optional: made from the CA at load.
  std::optional<std::string> signed_profile;
};

// $XDG_DATA_HOME/TessavoForApps/proxy-ca, or ~/.local/share/TessavoForApps/proxy-ca; an error when
// neither XDG_DATA_HOME nor HOME is set to an absolute path.
Result<std::filesystem::path> default_ca_folder();

// Reads settings.json in folder (missing: defaults) and the files it names. On first start, when
// the CA files are the default ones and neither exists, makes a new P-256 root CA there: folder
// 0700, key 0600, and writes settings.json with the defaults. Errors name the file and the cause.
Result<InstallationSettings> load_installation_settings(const std::filesystem::path& folder);

}  // namespace tessavo::proxy
