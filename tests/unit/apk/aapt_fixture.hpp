#pragma once
// Real APKs made by Debian's aapt from a manifest the test writes, and aapt's own rendering of the
// compiled manifest (`aapt dump xmltree`) read back into a tree to compare against.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::android::apk::testing {

inline constexpr const char* kFrameworkRes = "/usr/share/android-framework-res/framework-res.apk";

inline CapturedRun run_tool(const std::string& program, const std::vector<std::string>& args) {
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto run = run_captured_or_error(program, args, options);
  if (!run.ok()) throw std::runtime_error(program + " cannot start: " + run.error());
  if (run.value().exit_code != 0)
    throw std::runtime_error(program + " failed: " + run.value().err + run.value().out);
  return run.value();
}

// The manifest packed alone into `name` inside the folder.
inline std::filesystem::path aapt_package(const tessavo::testing::TempDir& dir, const std::string& manifest,
                                          const std::string& name = "app.apk") {
  const auto source = dir.write(name + ".src/AndroidManifest.xml", manifest);
  const auto apk = dir.path() / name;
  run_tool("aapt", {"package", "-f", "-M", source.string(), "-I", kFrameworkRes, "-F", apk.string()});
  return apk;
}

struct DumpElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // values exactly as aapt prints them
  std::vector<DumpElement> children;
};

// "E: name (line=N)" and "A: name(0xid)=value" lines, nested by their indentation; "N:" lines (the
// namespace declarations) only indent what follows them.
inline DumpElement parse_xmltree(const std::string& dump) {
  DumpElement document;
  std::vector<std::pair<std::size_t, DumpElement*>> open = {{0, &document}};
  std::size_t start = 0;
  while (start < dump.size()) {
    std::size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(start, end - start);
    start = end + 1;
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) continue;
    const std::string body = line.substr(indent);
    if (body.rfind("E: ", 0) == 0) {
      while (open.size() > 1 && open.back().first >= indent) open.pop_back();
      DumpElement element;
      element.name = body.substr(3, body.find(" (line=") - 3);
      open.back().second->children.push_back(std::move(element));
      open.push_back({indent, &open.back().second->children.back()});
    } else if (body.rfind("A: ", 0) == 0) {
      const std::size_t equals = body.find('=');
      std::string name = body.substr(3, equals - 3);
      if (auto id = name.find("(0x"); id != std::string::npos) name.resize(id);
      open.back().second->attributes.emplace_back(name, body.substr(equals + 1));
    }
  }
  return document;
}

inline DumpElement aapt_xmltree(const std::filesystem::path& apk) {
  return parse_xmltree(run_tool("aapt", {"dump", "xmltree", apk.string(), "AndroidManifest.xml"}).out);
}

}  // namespace tessavo::android::apk::testing
