#include "src/shell/plugins/plugin.hpp"

namespace tessavo::shell {

bool PluginCall::flag(std::string_view key, bool fallback) const {
  const Json& value = args.value(key);
  if (value.is_null()) return fallback;
  if (!value.is_boolean()) args.fail(key, invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::optional<double> PluginCall::number(std::string_view key) const {
  const Json& value = args.value(key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) args.fail(key, invalid_type(value, "a number"));
  return value.get<double>();
}

std::vector<std::string> PluginCall::texts(std::string_view key) const {
  const Json& value = args.value(key);
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) args.fail(key, invalid_type(value, "a sequence"));
  for (const Json& item : value) {
    if (!item.is_string()) args.fail(key, invalid_type(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

void PluginRegistry::add(std::string module, std::string command, RunOn run_on, PluginHandler handler) {
  commands_["plugin:" + module + "|" + command] = PluginCommand{run_on, std::move(handler)};
}

const PluginCommand* PluginRegistry::find(std::string_view key) const {
  auto it = commands_.find(key);
  return it == commands_.end() ? nullptr : &it->second;
}

void run_plugin_command(const PluginCommand& command, PluginCall& call) {
  try {
    std::optional<Json> result = command.handler(call);
    if (result) call.reply->resolve(*result);
  } catch (const std::exception& e) {
    call.reply->reject(Json(e.what()));
  } catch (...) {
    call.reply->reject(Json("command failed"));
  }
}

}  // namespace tessavo::shell
