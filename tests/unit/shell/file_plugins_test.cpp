#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "src/shell/assets/script_hash.hpp"
#include "src/shell/plugins/fs_plugin.hpp"
#include "src/shell/plugins/path_plugin.hpp"
#include "src/shell/plugins/store_plugin.hpp"
#include "tests/support/temp_dir.hpp"

namespace tessavo::shell {
namespace {
namespace fs = std::filesystem;

struct CapturedReply final : app::ReplyChannel {
  bool ok = false;
  Json value;

 protected:
  void send(bool success, const Json& v) override {
    ok = success;
    value = v;
  }
};

class FilePluginsTest : public ::testing::Test {
 protected:
  FilePluginsTest() {
    auto variables = std::make_shared<PathVariables>();
    variables->set("Data", dir_.path() / "data");
    variables->set("AppData", dir_.path() / "data/app");
    variables->set("Home", dir_.path());
    variables_ = variables;
    add_fs_plugin(registry_, FsContext{variables_, picked_});
    add_store_plugin(registry_,
                     StoreContext{variables_, resources_, Capability::builtin().effective_scope("fs", {})});
    add_path_plugin(registry_, variables_);
    fs::create_directories(data_folder());
  }

  fs::path data_folder() const { return dir_.path() / "data/TessavoForApps"; }

  // Runs "plugin:<module>|<command>" as the shell would after the access check.
  std::shared_ptr<CapturedReply> call(const std::string& module, const std::string& command, Json args) {
    std::string key = "plugin:" + module + "|" + command;
    const PluginCommand* found = registry_.find(key);
    EXPECT_NE(found, nullptr) << key;
    auto reply = std::make_shared<CapturedReply>();
    if (!found) return reply;
    AccessDecision decision = Capability::builtin().check(key, "main", true);
    EXPECT_TRUE(decision.allowed) << key;
    PluginCall plugin_call{key, app::CommandArgs(command, std::move(args)), "main",
                           Capability::builtin().effective_scope(module, decision.scope_keys), reply};
    run_plugin_command(*found, plugin_call);
    EXPECT_TRUE(reply->answered()) << key;
    return reply;
  }

  testing::TempDir dir_;
  std::shared_ptr<const PathVariables> variables_;
  std::shared_ptr<PickedPaths> picked_ = std::make_shared<PickedPaths>();
  std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
  PluginRegistry registry_;
};

TEST_F(FilePluginsTest, FilesInsideTheDataFolder) {
  std::string apks = (data_folder() / "apks").string();
  EXPECT_TRUE(call("fs", "mkdir", {{"path", apks}, {"recursive", true}})->ok);
  std::string file = apks + "/a.bin";
  std::string bytes("\0\1\2\xff", 4);
  auto wrote = call("fs", "write_file", {{"path", file}, {"data", base64_encode(bytes)}});
  EXPECT_TRUE(wrote->ok) << wrote->value;
  auto read = call("fs", "read_file", {{"path", file}});
  EXPECT_EQ(read->value, base64_encode(bytes));
  EXPECT_EQ(call("fs", "exists", {{"path", file}})->value, true);
  auto listing = call("fs", "read_dir", {{"path", apks}});
  ASSERT_EQ(listing->value.size(), 1u);
  EXPECT_EQ(listing->value[0]["name"], "a.bin");
  EXPECT_EQ(listing->value[0]["isFile"], true);
  auto info = call("fs", "stat", {{"path", file}});
  EXPECT_EQ(info->value["size"], 4);
  EXPECT_TRUE(call("fs", "copy_file", {{"fromPath", file}, {"toPath", apks + "/b.bin"}})->ok);
  EXPECT_TRUE(call("fs", "rename", {{"oldPath", apks + "/b.bin"}, {"newPath", apks + "/c.bin"}})->ok);
  EXPECT_TRUE(call("fs", "remove", {{"path", apks + "/c.bin"}})->ok);
  EXPECT_EQ(call("fs", "exists", {{"path", apks + "/c.bin"}})->value, false);
  auto text =
      call("fs", "write_text_file", {{"path", "TessavoForApps/t.txt"}, {"data", "hi"}, {"baseDir", "Data"}});
  EXPECT_TRUE(text->ok) << text->value;
  EXPECT_EQ(call("fs", "read_text_file", {{"path", (data_folder() / "t.txt").string()}})->value, "hi");
}

TEST_F(FilePluginsTest, ForbiddenPathsAndBadArguments) {
  // Files of another program: their content must never reach the page.
  const std::string token = "token-of-another-program";
  const std::string json = R"({"token": ")" + token + "\"}";
  dir_.write("secret.txt", token);
  dir_.write("secret.json", json);
  dir_.write("data/tessavoforapps/secret.txt", token);  // differs from the data folder only in case
  dir_.write("data/tessavoforapps/settings.json", json);
  fs::create_directory_symlink(dir_.path(), data_folder() / "up");
  struct Case {
    std::string module;
    std::string command;
    Json args;
    std::string text;
  };
  const std::string outside = (dir_.path() / "secret.txt").string();
  const std::vector<Case> cases = {
      {"fs", "read_text_file", {{"path", outside}}, "forbidden path"},
      {"fs",
       "read_text_file",
       {{"path", (data_folder() / ".." / ".." / "secret.txt").string()}},
       "forbidden path"},
      {"fs", "read_text_file", {{"path", (data_folder() / "up" / "secret.txt").string()}}, "forbidden path"},
      {"fs",
       "read_text_file",
       {{"path", (dir_.path() / "data/tessavoforapps/secret.txt").string()}},
       "forbidden path"},
      {"fs",
       "write_text_file",
       {{"path", (data_folder() / "up" / "new.txt").string()}, {"data", "x"}},
       "forbidden path"},
      {"fs",
       "copy_file",
       {{"fromPath", outside}, {"toPath", (data_folder() / "copy.txt").string()}},
       "forbidden path"},
      {"fs", "read_text_file", {{"path", "relative.txt"}}, "must be absolute"},
      {"fs", "read_text_file", {{"path", "/etc/hostname"}, {"baseDir", "Data"}}, "must be relative"},
      {"fs", "read_text_file", {{"path", "x"}, {"baseDir", "Nowhere"}}, "unknown base directory"},
      {"fs", "read_text_file", {{"path", 5}}, "invalid args `path` for command `read_text_file`"},
      {"fs", "write_file", {{"path", (data_folder() / "x").string()}, {"data", "@@"}}, "invalid args `data`"},
      {"fs", "read_text_file", {{"path", (data_folder() / "missing.txt").string()}}, "os error 2"},
      {"store", "load", {{"path", (dir_.path() / "secret.json").string()}}, "forbidden path"},
      {"store", "load", {{"path", "../../secret.json"}}, "forbidden path"},  // from the app's data folder
      {"store", "load", {{"path", (data_folder() / "up" / "secret.json").string()}}, "forbidden path"},
      {"store",
       "load",
       {{"path", (dir_.path() / "data/tessavoforapps/settings.json").string()}},
       "forbidden path"},
      {"store", "load", {{"path", (dir_.path() / "new/store.json").string()}}, "forbidden path"},
      {"store", "get_store", {{"path", (dir_.path() / "secret.json").string()}}, "forbidden path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module + " " + c.command + " " + c.args.dump());
    auto reply = call(c.module, c.command, c.args);
    EXPECT_FALSE(reply->ok);
    ASSERT_TRUE(reply->value.is_string());
    EXPECT_NE(reply->value.get<std::string>().find(c.text), std::string::npos) << reply->value;
    EXPECT_EQ(reply->value.get<std::string>().find(token), std::string::npos) << reply->value;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "new.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() / "new"));
  EXPECT_FALSE(fs::exists(data_folder() / "copy.txt"));

  picked_->add(outside);  // the user picked it in a dialog
  EXPECT_EQ(call("fs", "read_text_file", {{"path", outside}})->value, token);
}

TEST_F(FilePluginsTest, ReadWithinASizeCap) {
  std::string file = (data_folder() / "shot.png").string();
  std::ofstream(file, std::ios::binary) << std::string(10, 'p');
  EXPECT_EQ(call("fs", "read_file", {{"path", file}, {"maxBytes", 10}})->value,
            base64_encode(std::string(10, 'p')));
  struct Case {
    Json max;
    std::string text;
  };
  for (const Case& c :
       {Case{9, "file too large: " + file + " is over the limit of 9 bytes"}, Case{0, "file too large"},
        Case{-1, "invalid args `maxBytes`"}, Case{2.5, "invalid args `maxBytes`"},
        Case{1e300, "invalid args `maxBytes`"}, Case{"10", "invalid args `maxBytes`"}}) {
    SCOPED_TRACE(c.max.dump());
    auto reply = call("fs", "read_file", {{"path", file}, {"maxBytes", c.max}});
    EXPECT_FALSE(reply->ok);
    ASSERT_TRUE(reply->value.is_string());
    EXPECT_NE(reply->value.get<std::string>().find(c.text), std::string::npos) << reply->value;
  }
}

TEST_F(FilePluginsTest, StoreFileLifecycle) {
  std::string path = (data_folder() / "settings.json").string();
  auto loaded = call("store", "load", {{"path", path}, {"autoSave", true}});
  ASSERT_TRUE(loaded->ok) << loaded->value;
  Json rid = loaded->value;
  EXPECT_EQ(call("store", "get", {{"rid", rid}, {"key", "ui"}})->value, Json::parse("[null,false]"));
  EXPECT_TRUE(call("store", "set", {{"rid", rid}, {"key", "ui"}, {"value", {{"theme", "vqz-light"}}}})->ok);
  EXPECT_TRUE(call("store", "set", {{"rid", rid}, {"key", "bypass"}, {"value", false}})->ok);
  std::ifstream written(path);
  EXPECT_EQ(Json::parse(written), Json::parse(R"({"ui":{"theme":"vqz-light"},"bypass":false})"));
  EXPECT_EQ(call("store", "keys", {{"rid", rid}})->value, Json::parse(R"(["ui","bypass"])"));
  EXPECT_EQ(call("store", "entries", {{"rid", rid}})->value,
            Json::parse(R"([["ui",{"theme":"vqz-light"}],["bypass",false]])"));
  EXPECT_EQ(call("store", "length", {{"rid", rid}})->value, 2);
  EXPECT_EQ(call("store", "delete", {{"rid", rid}, {"key", "bypass"}})->value, true);
  EXPECT_EQ(call("store", "has", {{"rid", rid}, {"key", "bypass"}})->value, false);
  EXPECT_EQ(call("store", "load", {{"path", path}})->value, rid) << "one store per file";

  // Another writer changed the file; reload reads it.
  std::ofstream(path) << R"({"hasSeenOnboarding":true})";
  EXPECT_TRUE(call("store", "reload", {{"rid", rid}})->ok);
  EXPECT_EQ(call("store", "values", {{"rid", rid}})->value, Json::parse("[true]"));
  EXPECT_TRUE(call("store", "clear", {{"rid", rid}})->ok);
  std::ifstream cleared(path);
  EXPECT_EQ(Json::parse(cleared), Json::object());

  EXPECT_FALSE(call("store", "get", {{"rid", 999}, {"key", "x"}})->ok);
}

TEST_F(FilePluginsTest, StoreFilesThatCannotBeRead) {
  std::string absent = (data_folder() / "new" / "store.json").string();
  EXPECT_TRUE(call("store", "load", {{"path", absent}})->ok) << "an absent file is an empty store";
  for (const char* content : {"{broken", "[1,2]"}) {
    std::string path = (data_folder() / "bad.json").string();
    std::ofstream(path) << content;
    auto reply = call("store", "load", {{"path", path}});
    EXPECT_FALSE(reply->ok) << content;
  }
  auto relative = call("store", "load", {{"path", "relative.json"}});
  ASSERT_TRUE(relative->ok);
  EXPECT_TRUE(call("store", "set", {{"rid", relative->value}, {"key", "k"}, {"value", 1}})->ok);
  EXPECT_TRUE(fs::exists(dir_.path() / "data/app/relative.json"));
}

TEST_F(FilePluginsTest, PathCommands) {
  EXPECT_EQ(call("path", "resolve_directory", {{"directory", "Data"}})->value,
            (dir_.path() / "data").string());
  EXPECT_EQ(call("path", "join", {{"paths", {"/a/", "b", "../c/"}}})->value, "/a/c");
  EXPECT_EQ(call("path", "basename", {{"path", "/a/b.apk"}, {"ext", ".apk"}})->value, "b");
  EXPECT_EQ(call("path", "dirname", {{"path", "/a/b/"}})->value, "/a");
  EXPECT_EQ(call("path", "extname", {{"path", "/a/b.tar.gz"}})->value, "gz");
  EXPECT_FALSE(call("path", "resolve_directory", {{"directory", "Nope"}})->ok);
  EXPECT_FALSE(call("path", "extname", {{"path", "/a/b"}})->ok);
}

}  // namespace
}  // namespace tessavo::shell
