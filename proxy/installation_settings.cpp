#include "proxy/installation_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/json.hpp"
#include "common/os_error.hpp"
#include "proxy/ca_root.hpp"

namespace tessavo::proxy {
namespace fs = std::filesystem;
namespace {

constexpr std::uintmax_t kMaxFileSize = 1 << 20;  // PEM files and profiles are a few KiB
constexpr int kSettingsDepth = 8;

Result<std::string> read_small_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error(last_os_error_text());
  std::string text;
  char buffer[8192];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFileSize) return make_error("file larger than 1 MiB");
  }
  if (in.bad()) return make_error(last_os_error_text());
  return text;
}

// Writes a new file next to its final name and links it into place, so a reader never sees half a
// file and an existing file is never replaced (EEXIST reported as false with errno set).
Status write_new_file(const fs::path& path, const std::string& content, mode_t mode) {
  fs::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return make_error(last_os_error_text());
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string cause = last_os_error_text();
      ::close(fd);
      ::unlink(temporary.c_str());
      return make_error(cause);
    }
    written += static_cast<std::size_t>(n);
  }
  // The mode given to open() is narrowed by the umask; set it exactly.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) {
    std::string cause = last_os_error_text();
    ::close(fd);
    ::unlink(temporary.c_str());
    return make_error(cause);
  }
  ::close(fd);
  int linked = ::link(temporary.c_str(), path.c_str());
  int link_errno = errno;
  ::unlink(temporary.c_str());
  if (linked != 0) return make_error(os_error_text(link_errno));
  return ok_status();
}

Json default_settings_json() {
  Json settings = Json::object();
  settings["ca_cert_file"] = std::string(kCaCertFileName);
  settings["ca_key_file"] = std::string(kCaKeyFileName);
  settings["crl_url"] = std::string(kDefaultCrlUrl);
  settings["setup_host"] = std::string(kDefaultSetupHost);
  settings["check_host"] = std::string(kDefaultCheckHost);
  settings["profile_file"] = nullptr;
  return settings;
}

// Makes the folder (0700) and a new CA pair in it; a pair made by a concurrent first start wins.
Status create_first_ca(const fs::path& folder, const fs::path& cert_path, const fs::path& key_path) {
  std::error_code error;
  bool created = fs::create_directories(folder, error);
  if (error) return make_error("cannot create CA folder " + folder.string() + ": " + error.message());
  if (created && ::chmod(folder.c_str(), 0700) != 0) {
    return make_error("cannot restrict CA folder " + folder.string() + ": " + last_os_error_text());
  }
  auto ca = make_root_ca();
  if (!ca) return make_error("cannot make a root CA: " + ca.error());
  if (Status key = write_new_file(key_path, ca.value().key_pem, 0600); !key) {
    if (fs::exists(key_path)) return ok_status();  // another start made the pair first
    return make_error("cannot write CA key " + key_path.string() + ": " + key.error());
  }
  if (Status cert = write_new_file(cert_path, ca.value().cert_pem, 0644); !cert) {
    ::unlink(key_path.c_str());  // ours, just made: a lone key would block every later start
    return make_error("cannot write CA cert " + cert_path.string() + ": " + cert.error());
  }
  fs::path settings_path = folder / kSettingsFileName;
  if (!fs::exists(settings_path)) {
    if (Status settings = write_new_file(settings_path, dump_json(default_settings_json(), 2) + "\n", 0644);
        !settings && !fs::exists(settings_path)) {
      return make_error("cannot write " + settings_path.string() + ": " + settings.error());
    }
  }
  return ok_status();
}

struct SettingsFile {
  fs::path cert_path;
  fs::path key_path;
  std::optional<fs::path> profile_path;
  bool default_pair = true;
  InstallationSettings values;
};

// Reads one optional member: absent or null keeps the default; any other non-string is an error.
Status read_text_member(const Json& object, const char* key, std::optional<std::string>& out) {
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return ok_status();
  if (!found->is_string())
    return make_error("`" + std::string(key) + "`: " + invalid_type(*found, "a string"));
  out = found->get<std::string>();
  return ok_status();
}

Result<SettingsFile> read_settings_file(const fs::path& folder) {
  SettingsFile settings;
  settings.cert_path = folder / kCaCertFileName;
  settings.key_path = folder / kCaKeyFileName;
  const fs::path path = folder / kSettingsFileName;
  std::error_code error;
  if (!fs::exists(path, error)) return settings;
  const std::string where = "invalid proxy settings " + path.string() + ": ";
  auto text = read_small_file(path);
  if (!text) return make_error(where + text.error());
  auto json = parse_json(text.value(), kSettingsDepth);
  if (!json) return make_error(where + json.error());
  if (!json.value().is_object()) return make_error(where + invalid_type(json.value(), "a map"));

  std::optional<std::string> cert_file, key_file, profile_file, crl_url, setup_host, check_host;
  const std::pair<const char*, std::optional<std::string>*> members[] = {
      {"ca_cert_file", &cert_file}, {"ca_key_file", &key_file},  {"profile_file", &profile_file},
      {"crl_url", &crl_url},        {"setup_host", &setup_host}, {"check_host", &check_host}};
  for (const auto& [key, out] : members) {
    if (Status member = read_text_member(json.value(), key, *out); !member)
      return make_error(where + member.error());
  }
  // Relative file names are taken inside the CA folder.
  if (cert_file) settings.cert_path = folder / *cert_file;
  if (key_file) settings.key_path = folder / *key_file;
  if (profile_file) settings.profile_path = folder / *profile_file;
  settings.default_pair =
      settings.cert_path == folder / kCaCertFileName && settings.key_path == folder / kCaKeyFileName;
  if (crl_url) settings.values.crl_url = *crl_url;
  if (setup_host) settings.values.setup_host = *setup_host;
  if (check_host) settings.values.check_host = *check_host;
  return settings;
}

}  // namespace

Result<fs::path> default_ca_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (xdg && fs::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !fs::path(home).is_absolute()) {
      return make_error("cannot find the data folder: neither XDG_DATA_HOME nor HOME is an absolute path");
    }
    base = fs::path(home) / ".local" / "share";
  }
  return base / "TessavoForApps" / "proxy-ca";
}

Result<InstallationSettings> load_installation_settings(const fs::path& folder) {
  auto file = read_settings_file(folder);
  if (!file) return make_error(file.error());
  SettingsFile& settings = file.value();

  std::error_code error;
  if (settings.default_pair && !fs::exists(settings.cert_path, error) &&
      !fs::exists(settings.key_path, error)) {
    if (Status created = create_first_ca(folder, settings.cert_path, settings.key_path); !created) {
      return make_error(created.error());
    }
  }
  auto cert = read_small_file(settings.cert_path);
  if (!cert) return make_error("cannot read CA cert " + settings.cert_path.string() + ": " + cert.error());
  auto key = read_small_file(settings.key_path);
  if (!key) return make_error("cannot read CA key " + settings.key_path.string() + ": " + key.error());
  settings.values.ca_cert_pem = std::move(cert.value());
  settings.values.ca_key_pem = std::move(key.value());
  if (settings.profile_path) {
    auto profile = read_small_file(*settings.profile_path);
    if (!profile) {
      return make_error("cannot read configuration profile " + settings.profile_path->string() + ": " +
                        profile.error());
    }
    settings.values.signed_profile = std::move(profile.value());
  }
  return std::move(settings.values);
}

}  // namespace tessavo::proxy
