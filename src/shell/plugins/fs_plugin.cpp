#include "src/shell/plugins/fs_plugin.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/utf8.hpp"
#include "src/shell/assets/script_hash.hpp"
#include "src/shell/plugins/bytes.hpp"

namespace tessavo::shell {
namespace fs = std::filesystem;
namespace {

// The absolute path a call names, checked against its scope, in the resolved form the
// operation must use (so a link swapped in after the check still points where it was checked).
fs::path checked_path(const PluginCall& call, const FsContext& context, std::string_view path_key,
                      std::string_view base_key) {
  fs::path path = call.args.text(path_key);
  if (auto base = call.args.optional_text(base_key)) {
    std::optional<fs::path> folder = context.variables->directory(*base);
    if (!folder) throw PluginError("unknown base directory: " + *base);
    if (path.is_absolute())
      throw PluginError("path must be relative to its base directory: " + path.string());
    path = *folder / path;
  }
  if (!path.is_absolute()) throw PluginError("path must be absolute: " + path.string());
  std::optional<fs::path> resolved =
      path_in_scope(call.scope, path, *context.variables, context.picked.get());
  if (!resolved) throw PluginError("forbidden path: " + path.string());
  return *resolved;
}

fs::path checked_path(const PluginCall& call, const FsContext& context) {
  return checked_path(call, context, "path", "baseDir");
}

[[noreturn]] void os_failure(const std::string& what, const fs::path& path, int error) {
  throw PluginError("failed to " + what + " " + path.string() + ": " + std::strerror(error) + " (os error " +
                    std::to_string(error) + ")");
}

[[noreturn]] void fs_failure(const std::string& what, const fs::path& path, const std::error_code& ec) {
  os_failure(what, path, ec.value());
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) os_failure("open", path, errno);
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) os_failure("read", path, errno);
  return out.str();
}

[[noreturn]] void too_large(const fs::path& path, std::uint64_t limit) {
  throw PluginError("file too large: " + path.string() + " is over the limit of " + std::to_string(limit) +
                    " bytes");
}

// The file's bytes when it holds at most `limit`: its size is checked before anything is read, and
// reading stops one chunk past the limit should it grow meanwhile.
std::string read_at_most(const fs::path& path, std::uint64_t limit) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!file) os_failure("open", path, errno);
  struct stat st {};
  if (::fstat(::fileno(file.get()), &st) != 0) os_failure("stat", path, errno);
  if (static_cast<std::uint64_t>(st.st_size) > limit) too_large(path, limit);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 64 * 1024> chunk{};
  while (std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file.get())) {
    if (bytes.size() + count > limit) too_large(path, limit);
    bytes.append(chunk.data(), count);
  }
  if (std::ferror(file.get())) os_failure("read", path, errno);
  return bytes;
}

void write_all(const fs::path& path, const std::string& bytes, bool append, bool create) {
  if (!create && !fs::exists(path)) os_failure("open", path, ENOENT);
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  if (!out) os_failure("open", path, errno);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
  if (!out) os_failure("write", path, errno);
}

Json milliseconds(const struct timespec& t) {
  return Json(static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

Json file_info(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) os_failure("stat", path, errno);
  Json info = Json::object();
  info["isFile"] = S_ISREG(st.st_mode);
  info["isDirectory"] = S_ISDIR(st.st_mode);
  info["isSymlink"] = false;  // the path is resolved before it is looked at
  info["size"] = static_cast<std::uint64_t>(st.st_size);
  info["mtime"] = milliseconds(st.st_mtim);
  info["atime"] = milliseconds(st.st_atim);
  info["birthtime"] = nullptr;
  info["readonly"] = (st.st_mode & 0222) == 0;
  info["mode"] = st.st_mode;
  info["uid"] = st.st_uid;
  info["gid"] = st.st_gid;
  return info;
}

}  // namespace

void add_fs_plugin(PluginRegistry& registry, FsContext context) {
  auto add = [&](std::string command, std::function<Json(PluginCall&, const FsContext&)> body) {
    registry.add("fs", std::move(command), RunOn::Worker,
                 [context, body = std::move(body)](PluginCall& call) -> std::optional<Json> {
                   return body(call, context);
                 });
  };

  add("read_file", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    std::optional<double> limit = call.number("maxBytes");
    if (!limit) return Json(base64_encode(read_all(path)));
    // Whole numbers a double holds exactly, so the cast below is exact.
    if (!(*limit >= 0 && *limit <= 9007199254740992.0) || std::floor(*limit) != *limit)
      call.args.fail("maxBytes", "not a whole number of bytes");
    return Json(base64_encode(read_at_most(path, static_cast<std::uint64_t>(*limit))));
  });
  add("read_text_file", [](PluginCall& call, const FsContext& ctx) {
    return Json(utf8_lossy(read_all(checked_path(call, ctx))));
  });
  add("write_file", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    std::optional<std::string> bytes = base64_decode(call.args.text("data"));
    if (!bytes) call.args.fail("data", "not valid Base64");
    write_all(path, *bytes, call.flag("append"), call.flag("create", true));
    return Json(nullptr);
  });
  add("write_text_file", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    write_all(path, call.args.text("data"), call.flag("append"), call.flag("create", true));
    return Json(nullptr);
  });
  add("exists", [](PluginCall& call, const FsContext& ctx) {
    std::error_code ec;
    return Json(fs::exists(checked_path(call, ctx), ec));
  });
  add("mkdir", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    std::error_code ec;
    if (call.flag("recursive")) {
      fs::create_directories(path, ec);
    } else if (!fs::create_directory(path, ec) && !ec) {
      ec = std::make_error_code(std::errc::file_exists);
    }
    if (ec) fs_failure("create folder", path, ec);
    return Json(nullptr);
  });
  add("read_dir", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    std::error_code ec;
    Json entries = Json::array();
    fs::directory_iterator it(path, ec);
    if (ec) fs_failure("read folder", path, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) fs_failure("read folder", path, ec);
      Json entry = Json::object();
      entry["name"] = utf8_lossy(it->path().filename().string());
      entry["isDirectory"] = it->is_directory(ec);
      entry["isFile"] = it->is_regular_file(ec);
      entry["isSymlink"] = it->is_symlink(ec);
      entries.push_back(std::move(entry));
    }
    return entries;
  });
  add("remove", [](PluginCall& call, const FsContext& ctx) {
    fs::path path = checked_path(call, ctx);
    std::error_code ec;
    if (call.flag("recursive")) {
      if (fs::remove_all(path, ec) == 0 && !ec)
        ec = std::make_error_code(std::errc::no_such_file_or_directory);
    } else if (!fs::remove(path, ec) && !ec) {
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    if (ec) fs_failure("remove", path, ec);
    return Json(nullptr);
  });
  add("rename", [](PluginCall& call, const FsContext& ctx) {
    fs::path from = checked_path(call, ctx, "oldPath", "oldPathBaseDir");
    fs::path to = checked_path(call, ctx, "newPath", "newPathBaseDir");
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) fs_failure("rename", from, ec);
    return Json(nullptr);
  });
  add("stat", [](PluginCall& call, const FsContext& ctx) { return file_info(checked_path(call, ctx)); });
  add("copy_file", [](PluginCall& call, const FsContext& ctx) {
    fs::path from = checked_path(call, ctx, "fromPath", "fromPathBaseDir");
    fs::path to = checked_path(call, ctx, "toPath", "toPathBaseDir");
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) fs_failure("copy", from, ec);
    return Json(nullptr);
  });
}

}  // namespace tessavo::shell
