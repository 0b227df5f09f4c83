#pragma once
// JSON key-value files (the settings file among them). A relative path lies in the application's
// data folder; every path must stay inside the store's scope once normalised and resolved through
// links; an absent file opens as an empty store; with autoSave every change is written.
#include <filesystem>
#include <memory>
#include <mutex>

#include "src/shell/capability/capability.hpp"
#include "src/shell/capability/path_variables.hpp"
#include "src/shell/plugins/plugin.hpp"
#include "src/shell/plugins/resources.hpp"

namespace tessavo::shell {

class KeyValueStore final : public Resource {
 public:
  KeyValueStore(std::filesystem::path path, bool auto_save) : path_(std::move(path)), auto_save_(auto_save) {}

  const std::filesystem::path& path() const { return path_; }

  // Reads the file; an absent file gives an empty store. Throws PluginError for a file that
  // cannot be read or does not hold a JSON object.
  void reload();
  // Writes the whole store (parents created, replaced atomically).
  void save() const;

  Json get(const std::string& key, bool& exists) const;
  void set(const std::string& key, Json value);
  bool erase(const std::string& key);
  bool has(const std::string& key) const;
  Json snapshot() const;
  void clear();

 private:
  void changed();

  std::filesystem::path path_;
  bool auto_save_;
  mutable std::mutex mutex_;
  Json values_ = Json::object();
};

struct StoreContext {
  std::shared_ptr<const PathVariables> variables;
  std::shared_ptr<ResourceTable> resources;
  Scope scope;  // where store files may lie: the folders the file-system scope admits
};

// load, get_store, get, set, delete, has, keys, values, entries, length, clear, reset, save, reload.
void add_store_plugin(PluginRegistry& registry, StoreContext context);

}  // namespace tessavo::shell
