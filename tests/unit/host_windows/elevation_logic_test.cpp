// The elevation commands' decisions against a recording platform.
#include "src/host/elevation.hpp"
#include "tests/unit/host_windows/check.hpp"

namespace tessavo::host {
namespace {

struct Exited {
  int code;
};

struct Calls {
  std::vector<std::pair<std::string, std::string>> runas;
  std::vector<std::vector<std::string>> powershell;
  std::vector<long long> pauses;
};

class RecordingPlatform final : public ElevationPlatform {
 public:
  RecordingPlatform(Calls& calls) : calls_(calls) {}
  bool elevated = false;
  std::optional<std::string> path_error;
  std::vector<std::string> args;
  std::optional<std::string> runas_error;
  Result<int> powershell_result = 0;

  bool token_elevated() override { return elevated; }
  Result<std::string> executable_path() override {
    if (path_error) return make_error(*path_error);
    return std::string("C:\\Users\\O'Brien\\zorv.exe");
  }
  std::vector<std::string> relaunch_arguments() override { return args; }
  Status shell_execute_runas(const std::string& file, const std::string& parameters) override {
    calls_.runas.emplace_back(file, parameters);
    if (runas_error) return make_error(*runas_error);
    return ok_status();
  }
  Result<int> run_powershell(const std::vector<std::string>& a) override {
    calls_.powershell.push_back(a);
    return powershell_result;
  }
  void pause(std::chrono::milliseconds d) override { calls_.pauses.push_back(d.count()); }
  [[noreturn]] void exit_process(int code) override { throw Exited{code}; }

 private:
  Calls& calls_;
};

// Runs one command: the error text, or "exit N" when the process would have ended.
template <typename Configure>
std::string run(Calls& calls, Status (Elevation::*command)(), Configure configure) {
  auto platform = std::make_unique<RecordingPlatform>(calls);
  configure(*platform);
  auto elevation = make_elevation(std::move(platform), "windows");
  try {
    Status status = ((*elevation).*command)();
    return status.ok() ? "answered without exiting" : status.error();
  } catch (const Exited& e) {
    return "exit " + std::to_string(e.code);
  }
}

TEST_CASE("check_elevated reports the token and the platform name") {
  for (bool elevated : {false, true}) {
    Calls calls;
    auto platform = std::make_unique<RecordingPlatform>(calls);
    platform->elevated = elevated;
    auto status = make_elevation(std::move(platform), "windows")->check_elevated();
    CHECK_EQ(status.is_elevated, elevated);
    CHECK_EQ(status.platform, "windows");
    CHECK_EQ(to_json(status).dump(),
             std::string("{\"is_elevated\":") + (elevated ? "true" : "false") + ",\"platform\":\"windows\"}");
  }
}

TEST_CASE("elevate_process: exits only after the elevated copy started") {
  Calls started;
  CHECK_EQ(run(started, &Elevation::elevate_process,
               [](RecordingPlatform& p) {
                 p.args = {"--kelmor", "two words"};
               }),
           "exit 0");
  CHECK(started.runas.size() == 1 && started.runas[0].first == "C:\\Users\\O'Brien\\zorv.exe");
  // Joined with blanks and not quoted: "two words" arrives as two arguments.
  CHECK_EQ(started.runas[0].second, "--kelmor two words");
  CHECK((started.pauses == std::vector<long long>{100}));

  Calls declined;
  CHECK_EQ(run(declined, &Elevation::elevate_process,
               [](RecordingPlatform& p) {
                 p.runas_error = "The operation was canceled by the user. (os error 1223)";
               }),
           "Failed to elevate process: The operation was canceled by the user. (os error 1223)");
  CHECK(declined.pauses.empty());

  Calls no_args;
  run(no_args, &Elevation::elevate_process, [](RecordingPlatform&) {});
  CHECK(no_args.runas.size() == 1 && no_args.runas[0].second.empty());
}

TEST_CASE("both restarts refuse when elevated or without a path, starting nothing") {
  for (auto command : {&Elevation::elevate_process, &Elevation::restart_as_admin}) {
    Calls elevated;
    CHECK_EQ(run(elevated, command, [](RecordingPlatform& p) { p.elevated = true; }),
             "Already running as administrator");
    Calls no_path;
    CHECK_EQ(run(no_path, command, [](RecordingPlatform& p) { p.path_error = "gone (os error 2)"; }),
             "Failed to get executable path: gone (os error 2)");
    for (const Calls* calls : {&elevated, &no_path}) CHECK(calls->runas.empty() && calls->powershell.empty());
  }
}

TEST_CASE("restart_as_admin: PowerShell starts the elevated copy; a failure keeps the program running") {
  Calls started;
  CHECK_EQ(run(started, &Elevation::restart_as_admin,
               [](RecordingPlatform& p) {
                 p.args = {"a'b", "c d"};
               }),
           "exit 0");
  CHECK(started.powershell.size() == 1);
  if (started.powershell.size() == 1) {
    std::vector<std::string> expected = {
        "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
        "Start-Process -FilePath 'C:\\Users\\O''Brien\\zorv.exe' -ArgumentList "
        "'a''b', 'c d' -Verb RunAs"};
    CHECK(started.powershell[0] == expected);
  }
  CHECK(started.pauses.empty());

  Calls declined;
  CHECK_EQ(run(declined, &Elevation::restart_as_admin, [](RecordingPlatform& p) { p.powershell_result = 1; }),
           "Failed to restart as administrator: the elevated start was declined or failed (PowerShell exit "
           "code 1)");
  Calls missing;
  CHECK_EQ(run(missing, &Elevation::restart_as_admin,
               [](RecordingPlatform& p) { p.powershell_result = make_error("not found (os error 2)"); }),
           "Failed to restart as administrator: not found (os error 2)");
}

TEST_CASE("restart script text") {
  struct Row {
    std::string path;
    std::vector<std::string> args;
    std::string script;
  };
  for (const Row& row : std::vector<Row>{
           {"C:\\x.exe", {}, "Start-Process -FilePath 'C:\\x.exe' -Verb RunAs"},
           {"C:\\x.exe", {""}, "Start-Process -FilePath 'C:\\x.exe' -ArgumentList '' -Verb RunAs"},
           {"C:\\x.exe",
            {"--kelmor"},
            "Start-Process -FilePath 'C:\\x.exe' -ArgumentList '--kelmor' -Verb RunAs"},
           // U+2019 is a quote to PowerShell as well
           {"C:\\it\xE2\x80\x99s\\x.exe",
            {"$(calc)"},
            "Start-Process -FilePath 'C:\\it\xE2\x80\x99\xE2\x80\x99s\\x.exe' -ArgumentList '$(calc)' -Verb "
            "RunAs"},
       }) {
    CHECK_EQ(restart_as_admin_script(row.path, row.args), row.script);
  }
  CHECK_EQ(join_runas_parameters({"a", "", "b"}), "a  b");
}

}  // namespace
}  // namespace tessavo::host
