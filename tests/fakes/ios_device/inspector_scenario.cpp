#include "tests/fakes/ios_device/inspector_scenario.hpp"

#include "tests/fakes/ios_device/plist_json.hpp"

namespace tessavo::fakes {

namespace {

Result<FakeInspector> read_page_socket(const Json& value, const std::string& where, FakeInspector inspector) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (text != "echo" && text.rfind("ws://", 0) != 0) {
      return make_error(where + ": expected \"echo\", a ws:// address or an object");
    }
    inspector.page_socket = text;
    return inspector;
  }
  if (!value.is_object()) return make_error(where + ": " + invalid_type(value, "a string or an object"));
  inspector.page_socket = "script";
  for (const auto& [text, bodies] : value.items()) {
    if (!bodies.is_array()) return make_error(where + "." + text + ": " + invalid_type(bodies, "an array"));
    std::vector<PlistValue>& out = inspector.script[text];
    for (const auto& body : bodies) {
      auto plist = plist_from_json(body, where + "." + text);
      if (!plist) return make_error(plist.error());
      out.push_back(std::move(plist).value());
    }
  }
  return inspector;
}

}  // namespace

Result<FakeInspector> read_fake_inspector(const Json& object, const std::string& where) {
  FakeInspector inspector;
  if (!object.is_object()) return make_error(where + ": " + invalid_type(object, "an object"));
  for (const auto& [key, value] : object.items()) {
    const std::string path = where + "." + key;
    if (key == "applications") {
      auto plist = plist_from_json(value, path);
      if (!plist) return make_error(plist.error());
      inspector.applications = std::move(plist).value();
    } else if (key == "listings") {
      if (!value.is_object()) return make_error(path + ": " + invalid_type(value, "an object"));
      for (const auto& [app, listing] : value.items()) {
        auto plist = plist_from_json(listing, path + "." + app);
        if (!plist) return make_error(plist.error());
        inspector.listings[app] = std::move(plist).value();
      }
    } else if (key == "silent") {
      if (!value.is_array()) return make_error(path + ": " + invalid_type(value, "an array"));
      for (const auto& name : value) {
        if (!name.is_string()) return make_error(path + ": " + invalid_type(name, "a string"));
        inspector.silent.insert(name.get<std::string>());
      }
    } else if (key == "page_socket") {
      auto read = read_page_socket(value, path, std::move(inspector));
      if (!read) return make_error(read.error());
      inspector = std::move(read).value();
    } else {
      return make_error(where + ": unknown member \"" + key + "\"");
    }
  }
  return inspector;
}

}  // namespace tessavo::fakes
