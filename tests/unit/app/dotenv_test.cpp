#include "src/app/dotenv.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "tests/support/temp_dir.hpp"

namespace tessavo::app {
namespace {
using tessavo::testing::TempDir;

// An environment in a map, so the cases never touch the process environment.
struct FakeEnvironment {
  std::map<std::string, std::string> vars;
  DotenvTarget target() {
    return {[this](const std::string& name) -> std::optional<std::string> {
              auto it = vars.find(name);
              return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
            },
            [this](const std::string& name, const std::string& value) {
              vars[name] = value;
              return true;
            }};
  }
};

TEST(FindDotenv, SearchesUpwardAndPassesOverFolders) {
  TempDir dir;
  auto work = dir.path() / "project" / "work";
  std::filesystem::create_directories(work / ".env");  // a folder named .env is not the file
  EXPECT_EQ(find_dotenv(work), std::nullopt) << "nothing up to the temp folder's parents is expected";

  dir.write("project/.env", "A=1\n");
  auto found = find_dotenv(work);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, dir.path() / "project" / ".env");

  dir.write("project/work/sub/.env", "B=2\n");
  EXPECT_EQ(*find_dotenv(work / "sub"), work / "sub" / ".env");
}

TEST(FindDotenv, AnEntryThatCannotBeLookedAtEndsTheSearch) {
  if (::geteuid() == 0) {
    // root reads through permission bits; look at a name too long for the system instead.
    TempDir dir;
    dir.write(".env", "A=1\n");
    auto deep = dir.path() / std::string(300, 'x');
    EXPECT_EQ(find_dotenv(deep), std::nullopt);
    return;
  }
  TempDir dir;
  dir.write(".env", "A=1\n");
  auto locked = dir.path() / "locked";
  std::filesystem::create_directories(locked / "inner");
  ::chmod(locked.c_str(), 0);
  EXPECT_EQ(find_dotenv(locked / "inner"), std::nullopt);
  ::chmod(locked.c_str(), 0700);
}

TEST(LoadDotenv, SyntaxTable) {
  struct Case {
    const char* name;
    std::string content;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"plain and export", "A=1\nexport B=two\n", {{"A", "1"}, {"B", "two"}}},
      {"comments and blank lines",
       "# note\n\n  # indented\nA=1 # trailing\nB=x#y\n",
       {{"A", "1"}, {"B", "x#y"}}},
      {"blanks around equals", "A = spaced value  \n", {{"A", "spaced value"}}},
      {"single quotes are literal", "A='$HOME \\n'\n", {{"A", "$HOME \\n"}}},
      {"double quotes with escapes", "A=\"line\\nnext \\\"q\\\" \\$x\"\n", {{"A", "line\nnext \"q\" $x"}}},
      {"quoted values over several lines", "A=\"one\ntwo\"\nB='x\ny'\n", {{"A", "one\ntwo"}, {"B", "x\ny"}}},
      {"substitution",
       "A=base\nB=$A/x\nC=\"${A}y\"\nD=${MISSING}z\n",
       {{"A", "base"}, {"B", "base/x"}, {"C", "basey"}, {"D", "z"}}},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "A=1\n",
       {{"A", "1"}}},
      {"first occurrence wins", "A=first\nA=second\n", {{"A", "first"}}},
      {"crlf line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"third line unreadable", "A=1\nB=2\nthis is not valid\nC=3\n", {{"A", "1"}, {"B", "2"}}},
      {"unterminated quote stops", "A=1\nB=\"open\nC=3\n", {{"A", "1"}}},
      {"unknown escape stops", "A=1\nB=\"\\q\"\n", {{"A", "1"}}},
      {"empty value", "A=\nB=\"\"\n", {{"A", ""}, {"B", ""}}},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    load_dotenv_text(c.content, env.target());
    EXPECT_EQ(env.vars, c.expected) << c.name;
  }
}

TEST(LoadDotenv, TheRealEnvironmentWins) {
  FakeEnvironment env;
  env.vars["A"] = "real";
  load_dotenv_text("A=file\nB=$A\n", env.target());
  EXPECT_EQ(env.vars["A"], "real");
  EXPECT_EQ(env.vars["B"], "real");
}

TEST(LoadDotenv, AValueThatIsNotValidTextIsReplaced) {
  FakeEnvironment env;
  env.vars["A"] = "\xFF";
  load_dotenv_text("A=file\n", env.target());
  EXPECT_EQ(env.vars["A"], "file");
}

TEST(LoadDotenv, ARefusedVariableEndsTheLoad) {
  std::map<std::string, std::string> vars;
  DotenvTarget refusing{[&](const std::string& n) -> std::optional<std::string> {
                          auto it = vars.find(n);
                          return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
                        },
                        [&](const std::string& n, const std::string& v) {
                          if (n == "BAD") return false;
                          vars[n] = v;
                          return true;
                        }};
  load_dotenv_text("A=1\nBAD=2\nC=3\n", refusing);
  EXPECT_EQ(vars, (std::map<std::string, std::string>{{"A", "1"}}));
}

TEST(LoadDotenvFromWorkingFolder, LoadsTheParentsFileIntoTheProcess) {
  TempDir dir;
  dir.write(".env", "TESSAVO_DOTENV_PARENT=from-parent\nPATH=overridden\n");
  auto work = dir.path() / "child";
  std::filesystem::create_directories(work);
  auto before = std::filesystem::current_path();
  std::string path_before = std::getenv("PATH");
  std::filesystem::current_path(work);
  load_dotenv_from_working_folder();
  std::filesystem::current_path(before);
  ASSERT_NE(std::getenv("TESSAVO_DOTENV_PARENT"), nullptr);
  EXPECT_STREQ(std::getenv("TESSAVO_DOTENV_PARENT"), "from-parent");
  EXPECT_EQ(std::getenv("PATH"), path_before);
  ::unsetenv("TESSAVO_DOTENV_PARENT");
}

}  // namespace
}  // namespace tessavo::app
