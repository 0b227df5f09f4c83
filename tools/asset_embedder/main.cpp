// Build-time tool: embeds the front end's build output into the executable.
//   embed_assets [--verbatim=ACCESSOR] OUTPUT.cpp ROOT [PREFIX=DIR ...]
// Every file under ROOT becomes an entry keyed by its relative path; each PREFIX=DIR adds the
// files under DIR below PREFIX. The output is rewritten only when its text changes.
// --verbatim stores a third-party bundle as it is (no nonce placeholders, no script hashes for the
// app's policy) in a table returned by tessavo::shell::ACCESSOR().
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "src/shell/assets/asset_table.hpp"
#include "tools/asset_embedder/codegen.hpp"
#include "tools/asset_embedder/html_rewrite.hpp"

namespace fs = std::filesystem;
using tessavo::tools::CollectedFile;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

bool ends_with(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void collect(const fs::path& dir, const std::string& prefix, bool verbatim,
             std::vector<CollectedFile>& files) {
  if (!fs::is_directory(dir)) throw std::runtime_error("not a folder: " + dir.string());
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const fs::path& path : paths) {
    CollectedFile file;
    file.key = prefix + "/" + path.lexically_relative(dir).generic_string();
    file.bytes = read_file(path);
    if (!verbatim && ends_with(file.key, ".html")) {
      auto rewritten = tessavo::tools::rewrite_document(file.bytes, tessavo::shell::kStyleNoncePlaceholder);
      file.bytes = std::move(rewritten.text);
      file.inline_script_hashes = std::move(rewritten.inline_script_hashes);
    }
    files.push_back(std::move(file));
  }
}

bool valid_accessor(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

}  // namespace

int main(int argc, char** argv) {
  tessavo::tools::TableOptions options;
  bool verbatim = false;
  int first = 1;
  constexpr std::string_view kVerbatim = "--verbatim=";
  if (argc > 1 && std::string_view(argv[1]).substr(0, kVerbatim.size()) == kVerbatim) {
    options.accessor = std::string(argv[1]).substr(kVerbatim.size());
    options.script_hashes = false;
    verbatim = true;
    first = 2;
  }
  if (argc - first < 2 || !valid_accessor(options.accessor)) {
    std::cerr << "usage: embed_assets [--verbatim=ACCESSOR] OUTPUT.cpp ROOT [PREFIX=DIR ...]\n";
    return 2;
  }
  try {
    std::vector<CollectedFile> files;
    collect(argv[first + 1], "", verbatim, files);
    for (int i = first + 2; i < argc; ++i) {
      std::string mount = argv[i];
      std::size_t eq = mount.find('=');
      if (eq == std::string::npos || mount.empty() || mount[0] != '/')
        throw std::runtime_error("bad mount " + mount);
      collect(mount.substr(eq + 1), mount.substr(0, eq), verbatim, files);
    }
    std::string source = tessavo::tools::generate_asset_source(files, options);
    fs::path output = argv[first];
    if (fs::exists(output) && read_file(output) == source) return 0;
    fs::create_directories(output.parent_path());
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    if (!out) throw std::runtime_error("cannot write " + output.string());
    std::cout << "embedded " << files.size() << " front-end files into " << output.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
}
