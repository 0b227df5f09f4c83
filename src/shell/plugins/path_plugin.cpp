#include "src/shell/plugins/path_plugin.hpp"

#include <filesystem>

namespace tessavo::shell {
namespace fs = std::filesystem;
namespace {

std::string tidy(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace

void add_path_plugin(PluginRegistry& registry, std::shared_ptr<const PathVariables> variables) {
  registry.add("path", "resolve_directory", RunOn::Worker,
               [variables](PluginCall& call) -> std::optional<Json> {
                 std::string name = call.args.text("directory");
                 std::optional<fs::path> folder = variables->directory(name);
                 if (!folder) throw PluginError("unknown base directory: " + name);
                 if (auto rest = call.args.optional_text("path"); rest && !rest->empty())
                   *folder /= fs::path(*rest).relative_path();
                 return Json(tidy(*folder));
               });
  registry.add("path", "join", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    fs::path joined;
    for (const std::string& part : call.texts("paths")) joined /= part;
    return Json(tidy(joined));
  });
  registry.add("path", "normalize", RunOn::Worker,
               [](PluginCall& call) -> std::optional<Json> { return Json(tidy(call.args.text("path"))); });
  registry.add("path", "resolve", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    fs::path resolved = fs::current_path();
    for (const std::string& part : call.texts("paths")) resolved /= part;
    return Json(tidy(resolved));
  });
  registry.add("path", "basename", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    fs::path path = fs::path(call.args.text("path")).lexically_normal();
    std::string name =
        path.has_filename() ? path.filename().string() : path.parent_path().filename().string();
    if (auto ext = call.args.optional_text("ext");
        ext && name.size() > ext->size() && name.compare(name.size() - ext->size(), ext->size(), *ext) == 0) {
      name.resize(name.size() - ext->size());
    }
    return Json(name);
  });
  registry.add("path", "dirname", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    std::string text = call.args.text("path");
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    fs::path parent = fs::path(text).parent_path();
    if (parent.empty()) throw PluginError("path has no parent: " + text);
    return Json(tidy(parent));
  });
  registry.add("path", "extname", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    std::string ext = fs::path(call.args.text("path")).extension().string();
    if (ext.empty()) throw PluginError("path has no extension");
    return Json(ext.substr(1));
  });
  registry.add("path", "is_absolute", RunOn::Worker, [](PluginCall& call) -> std::optional<Json> {
    return Json(fs::path(call.args.text("path")).is_absolute());
  });
}

}  // namespace tessavo::shell
