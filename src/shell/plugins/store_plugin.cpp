#include "src/shell/plugins/store_plugin.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "src/shell/capability/scope_check.hpp"

namespace tessavo::shell {
namespace fs = std::filesystem;

void KeyValueStore::reload() {
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) {
      std::lock_guard lock(mutex_);
      values_ = Json::object();
      return;
    }
    throw PluginError("failed to read store " + path_.string() + ": " + std::strerror(errno));
  }
  std::ostringstream text;
  text << in.rdbuf();
  Result<Json> parsed = parse_json(text.str());
  if (!parsed.ok()) throw PluginError("failed to read store " + path_.string() + ": " + parsed.error());
  if (!parsed.value().is_object())
    throw PluginError("failed to read store " + path_.string() + ": not a JSON object");
  std::lock_guard lock(mutex_);
  values_ = std::move(parsed.value());
}

void KeyValueStore::save() const {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = dump_json(values_, 2);
  }
  std::error_code ec;
  fs::create_directories(path_.parent_path(), ec);
  fs::path temporary = path_;
  temporary += ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw PluginError("failed to write store " + path_.string() + ": " + std::strerror(errno));
  }
  fs::rename(temporary, path_, ec);
  if (ec) {
    fs::remove(temporary, ec);
    throw PluginError("failed to write store " + path_.string());
  }
}

Json KeyValueStore::get(const std::string& key, bool& exists) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  exists = it != values_.end();
  return exists ? *it : Json(nullptr);
}

void KeyValueStore::set(const std::string& key, Json value) {
  {
    std::lock_guard lock(mutex_);
    values_[key] = std::move(value);
  }
  changed();
}

bool KeyValueStore::erase(const std::string& key) {
  bool removed;
  {
    std::lock_guard lock(mutex_);
    removed = values_.erase(key) > 0;
  }
  if (removed) changed();
  return removed;
}

bool KeyValueStore::has(const std::string& key) const {
  std::lock_guard lock(mutex_);
  return values_.contains(key);
}

Json KeyValueStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void KeyValueStore::clear() {
  {
    std::lock_guard lock(mutex_);
    values_ = Json::object();
  }
  changed();
}

void KeyValueStore::changed() {
  if (auto_save_) save();
}

namespace {

std::shared_ptr<KeyValueStore> store_of(const PluginCall& call, const ResourceTable& resources) {
  std::uint32_t rid = call.args.u32("rid");
  auto store = resources.get<KeyValueStore>(rid);
  if (!store) throw PluginError("no open store with resource id " + std::to_string(rid));
  return store;
}

// The resolved file a call names, checked against the store's scope. The refusal repeats only what
// the caller sent: a file outside the scope is never opened.
fs::path store_path(const PluginCall& call, const StoreContext& context) {
  const std::string given = call.args.text("path");
  if (given.empty()) call.args.fail("path", "empty path");
  fs::path path = given;
  if (!path.is_absolute()) path = context.variables->directory("AppData").value_or(fs::current_path()) / path;
  std::optional<fs::path> resolved = path_in_scope(context.scope, path, *context.variables);
  if (!resolved) throw PluginError("forbidden path: " + given);
  return *resolved;
}

}  // namespace

void add_store_plugin(PluginRegistry& registry, StoreContext context) {
  auto resources = context.resources;
  auto shared = std::make_shared<const StoreContext>(std::move(context));
  registry.add("store", "load", RunOn::Worker, [resources, shared](PluginCall& call) -> std::optional<Json> {
    fs::path path = store_path(call, *shared);
    auto [rid, open] =
        resources->find_if<KeyValueStore>([&](const KeyValueStore& s) { return s.path() == path; });
    if (open) return Json(rid);
    const Json& auto_save = call.args.value("autoSave");
    auto store = std::make_shared<KeyValueStore>(
        path,
        auto_save.is_null() || (auto_save.is_boolean() && auto_save.get<bool>()) || auto_save.is_number());
    store->reload();
    return Json(resources->add(std::move(store)));
  });
  registry.add(
      "store", "get_store", RunOn::Worker, [resources, shared](PluginCall& call) -> std::optional<Json> {
        fs::path path = store_path(call, *shared);
        auto [rid, open] =
            resources->find_if<KeyValueStore>([&](const KeyValueStore& s) { return s.path() == path; });
        return open ? Json(rid) : Json(nullptr);
      });

  auto add = [&](std::string command, std::function<Json(PluginCall&, KeyValueStore&)> body) {
    registry.add("store", std::move(command), RunOn::Worker,
                 [resources, body = std::move(body)](PluginCall& call) -> std::optional<Json> {
                   return body(call, *store_of(call, *resources));
                 });
  };
  add("get", [](PluginCall& call, KeyValueStore& store) {
    bool exists = false;
    Json value = store.get(call.args.text("key"), exists);
    return Json::array({std::move(value), exists});
  });
  add("set", [](PluginCall& call, KeyValueStore& store) {
    store.set(call.args.text("key"), call.args.value("value"));
    return Json(nullptr);
  });
  add("delete",
      [](PluginCall& call, KeyValueStore& store) { return Json(store.erase(call.args.text("key"))); });
  add("has", [](PluginCall& call, KeyValueStore& store) { return Json(store.has(call.args.text("key"))); });
  add("keys", [](PluginCall&, KeyValueStore& store) {
    Json keys = Json::array();
    Json all = store.snapshot();
    for (const auto& [key, value] : all.items()) keys.push_back(key);
    return keys;
  });
  add("values", [](PluginCall&, KeyValueStore& store) {
    Json values = Json::array();
    Json all = store.snapshot();
    for (const auto& [key, value] : all.items()) values.push_back(value);
    return values;
  });
  add("entries", [](PluginCall&, KeyValueStore& store) {
    Json entries = Json::array();
    Json all = store.snapshot();
    for (const auto& [key, value] : all.items()) entries.push_back(Json::array({key, value}));
    return entries;
  });
  add("length", [](PluginCall&, KeyValueStore& store) { return Json(store.snapshot().size()); });
  add("clear", [](PluginCall&, KeyValueStore& store) {
    store.clear();
    return Json(nullptr);
  });
  add("reset", [](PluginCall&, KeyValueStore& store) {
    store.clear();  // a store opened without defaults resets to empty
    return Json(nullptr);
  });
  add("save", [](PluginCall&, KeyValueStore& store) {
    store.save();
    return Json(nullptr);
  });
  add("reload", [](PluginCall&, KeyValueStore& store) {
    store.reload();
    return Json(nullptr);
  });
}

}  // namespace tessavo::shell
