#pragma once
// Turns the collected front-end files into the C++ source of the constant asset tables.
#include <string>
#include <vector>

namespace tessavo::tools {

struct CollectedFile {
  std::string key;                                // "/assets/app.js"
  std::string bytes;                              // as stored (documents already rewritten), uncompressed
  std::vector<std::string> inline_script_hashes;  // documents only
};

struct TableOptions {
  std::string accessor = "embedded_assets";  // the function in tessavo::shell that returns the table
  bool script_hashes = true;                 // hash script files for the app's content security policy
};

// The whole generated source: compresses each file, hashes scripts, lays out both tables.
std::string generate_asset_source(const std::vector<CollectedFile>& files, const TableOptions& options = {});

// A C++ string literal (octal escapes for anything but plain printable ASCII).
std::string cpp_literal(const std::string& bytes);

}  // namespace tessavo::tools
