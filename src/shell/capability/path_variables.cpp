#include "src/shell/capability/path_variables.hpp"

#include <cstdlib>

namespace tessavo::shell {
namespace fs = std::filesystem;
namespace {

std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

PathVariables PathVariables::from_environment(std::string_view identifier, fs::path resource_dir) {
  PathVariables v;
  fs::path home = env_path("HOME").value_or("/");
  fs::path data = env_path("XDG_DATA_HOME").value_or(home / ".local/share");
  fs::path config = env_path("XDG_CONFIG_HOME").value_or(home / ".config");
  fs::path cache = env_path("XDG_CACHE_HOME").value_or(home / ".cache");
  std::string id(identifier);
  v.set("Home", home);
  v.set("Data", data);
  v.set("LocalData", data);
  v.set("Config", config);
  v.set("Cache", cache);
  v.set("AppData", data / id);
  v.set("AppLocalData", data / id);
  v.set("AppConfig", config / id);
  v.set("AppCache", cache / id);
  v.set("AppLog", data / id / "logs");
  v.set("Download", env_path("XDG_DOWNLOAD_DIR").value_or(home / "Downloads"));
  v.set("Picture", env_path("XDG_PICTURES_DIR").value_or(home / "Pictures"));
  v.set("Document", env_path("XDG_DOCUMENTS_DIR").value_or(home / "Documents"));
  v.set("Temp", env_path("TMPDIR").value_or("/tmp"));
  v.set("Resource", std::move(resource_dir));
  return v;
}

std::optional<fs::path> PathVariables::directory(std::string_view name) const {
  auto it = folders_.find(name);
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

std::optional<fs::path> PathVariables::variable(std::string_view name) const {
  static const std::map<std::string_view, std::string_view> kVariables = {
      {"$DATA", "Data"},
      {"$LOCALDATA", "LocalData"},
      {"$CONFIG", "Config"},
      {"$CACHE", "Cache"},
      {"$HOME", "Home"},
      {"$APPDATA", "AppData"},
      {"$APPLOCALDATA", "AppLocalData"},
      {"$APPCONFIG", "AppConfig"},
      {"$APPCACHE", "AppCache"},
      {"$APPLOG", "AppLog"},
      {"$DOWNLOAD", "Download"},
      {"$PICTURE", "Picture"},
      {"$DOCUMENT", "Document"},
      {"$TEMP", "Temp"},
      {"$RESOURCE", "Resource"},
  };
  auto it = kVariables.find(name);
  if (it == kVariables.end()) return std::nullopt;
  return directory(it->second);
}

}  // namespace tessavo::shell
