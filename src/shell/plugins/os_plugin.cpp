#include "src/shell/plugins/os_plugin.hpp"

#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>

#include "common/utf8.hpp"
#include "config/app_config.hpp"

namespace tessavo::shell {
namespace {

std::string build_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

// "en_US.UTF-8" -> "en-US"; nothing for "C"/"POSIX" or no setting.
Json locale_tag() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text = value;
    text = text.substr(0, text.find_first_of(".@"));
    if (text == "C" || text == "POSIX" || text.empty()) return nullptr;
    for (char& c : text) {
      if (c == '_') c = '-';
    }
    return text;
  }
  return nullptr;
}

}  // namespace

Json os_information() {
  struct utsname names {};
  std::string release = ::uname(&names) == 0 ? names.release : "";
  char host[256] = {};
  Json hostname = ::gethostname(host, sizeof host - 1) == 0 ? Json(utf8_lossy(host)) : Json(nullptr);
  return Json{{"platform", "linux"},  {"arch", build_arch()}, {"family", "unix"},
              {"version", release},   {"type", "linux"},      {"locale", locale_tag()},
              {"hostname", hostname}, {"eol", "\n"},          {"exe_extension", ""}};
}

Json app_information() {
  return Json{{"name", std::string(config::kProductName)},
              {"version", std::string(config::kVersion)},
              {"identifier", std::string(config::kIdentifier)}};
}

void add_os_plugin(PluginRegistry& registry) {
  for (auto [command, field] : {std::pair{"platform", "platform"},
                                {"arch", "arch"},
                                {"family", "family"},
                                {"version", "version"},
                                {"os_type", "type"},
                                {"locale", "locale"},
                                {"exe_extension", "exe_extension"},
                                {"hostname", "hostname"}}) {
    std::string name = field;
    registry.add("os", command, RunOn::Worker,
                 [name](PluginCall&) -> std::optional<Json> { return os_information()[name]; });
  }
}

void add_app_plugin(PluginRegistry& registry) {
  for (auto [command, field] :
       {std::pair{"name", "name"}, {"version", "version"}, {"identifier", "identifier"}}) {
    std::string name = field;
    registry.add("app", command, RunOn::Worker,
                 [name](PluginCall&) -> std::optional<Json> { return app_information()[name]; });
  }
  registry.add("app", "shell_version", RunOn::Worker,
               [](PluginCall&) -> std::optional<Json> { return Json(std::string(config::kVersion)); });
  registry.add("app", "bundle_type", RunOn::Worker,
               [](PluginCall&) -> std::optional<Json> { return Json(nullptr); });
  registry.add("app", "supports_multiple_windows", RunOn::Worker,
               [](PluginCall&) -> std::optional<Json> { return Json(true); });
}

}  // namespace tessavo::shell
